#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvex::test {

// A private MIT Kerberos realm on loopback for one test: configuration,
// database, stash, logs, keytabs and the credential cache in a temporary
// folder, and a KDC (krb5kdc -n) on a free port. No host name is looked up or
// canonicalized, nothing outside the folder is written. The KDC dies with the
// test; it is stopped and the folder removed when the realm is destroyed.
class KerberosRealm {
public:
    static constexpr const char* kName = "QUORVEX.TEST";

    // The first of MIT Kerberos's programs that is not installed, or nothing.
    static std::optional<std::string> missingProgram();

    KerberosRealm();
    ~KerberosRealm();
    KerberosRealm(const KerberosRealm&) = delete;
    KerberosRealm& operator=(const KerberosRealm&) = delete;

    // Whether the KDC runs; why not otherwise (with the programs' own words).
    bool running() const { return kdc_ > 0; }
    const std::string& failure() const { return failure_; }

    // A user principal with this password.
    bool addUser(const std::string& name, const std::string& password);
    // A service principal ("HTTP/localhost") with a random key, written to a
    // keytab of its own: the keytab's path, or nothing.
    std::optional<std::string> addService(const std::string& name);

    // What a client of the realm puts in KRB5_CONFIG and KRB5CCNAME.
    std::string clientConfig() const { return directory_ + "/krb5.conf"; }
    std::string credentialCache() const { return "FILE:" + directory_ + "/ccache"; }

    // kinit into the credential cache, the password on standard input.
    bool logIn(const std::string& user, const std::string& password);
    // kdestroy: the cache holds no ticket afterwards.
    bool logOut();

private:
    // Runs one of the realm's programs with the realm's environment; on
    // failure keeps its output in failure_.
    bool run(const std::string& program, std::vector<std::string> args, const std::string& input = {});

    std::string directory_;
    std::string failure_;
    pid_t kdc_ = -1;
    int port_ = 0;
};

}  // namespace quorvex::test
