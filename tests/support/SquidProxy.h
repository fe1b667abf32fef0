#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvex::test {

// A real Squid on 127.0.0.1, with a private configuration, logs and pid file
// in a temporary folder, on a free port; optionally asking for a Basic login
// (basic_ncsa_auth over a password file of one user) or for a Kerberos ticket
// (Negotiate, negotiate_kerberos_auth over a service keytab). Started as the
// proxy account when the test runs as root, and killed with the test if the
// test dies; stopped and its folder removed when destroyed.
class SquidProxy {
public:
    struct Login {
        std::string user;
        std::string password;
    };
    struct Negotiate {
        // The service's keys and the realm's client configuration; both are
        // copied into the proxy's folder for its helper to read.
        std::string keytab;
        std::string krb5Config;
        // Its principal, as HTTP/localhost@REALM.
        std::string service;
    };

    // Where squid is, or nothing when it is not installed.
    static std::optional<std::string> program();
    // Where Squid's Kerberos helper is, or nothing.
    static std::optional<std::string> negotiateHelper();

    explicit SquidProxy(std::optional<Login> login = std::nullopt);
    explicit SquidProxy(const Negotiate& negotiate);
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    // Whether it started and listens; why not otherwise.
    bool running() const { return pid_ > 0; }
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The tunnels it opened to 127.0.0.1:PORT, as its access log tells once
    // they closed: waits up to a few seconds for at least `expected` of them.
    // With `user`, only those opened for that authenticated user.
    int tunnelsTo(int port, int expected = 1, const std::string& user = {}) const;

private:
    // The folder, the port and the account; false with a failure otherwise.
    bool prepare();
    // Writes the configuration with these access rules and starts squid with
    // these environment entries.
    void start(const std::string& access, const std::vector<std::string>& environment = {});

    std::string directory_;
    std::string failure_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::optional<std::pair<uid_t, gid_t>> account_;
};

}  // namespace quorvex::test
