#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

namespace quorvex::test {

// A real Squid on 127.0.0.1, with a private configuration, logs and pid file
// in a temporary folder, on a free port; optionally asking for a Basic login
// (basic_ncsa_auth over a password file of one user). Stopped and its folder
// removed when destroyed.
class SquidProxy {
public:
    struct Login {
        std::string user;
        std::string password;
    };

    // Where squid is, or nothing when it is not installed.
    static std::optional<std::string> program();

    explicit SquidProxy(std::optional<Login> login = std::nullopt);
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
    int tunnelsTo(int port, int expected = 1) const;

private:
    std::string directory_;
    std::string failure_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quorvex::test
