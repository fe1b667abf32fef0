/*
 * Runs a private squid proxy on a free loopback port for a test: open to localhost, guarded by a
 * basic-auth password file, or guarded by Kerberos negotiate with a copied keytab. Each
 * constructor first calls prepare, which checks for the program, makes the folder, picks a run-as
 * account and reserves a port. It then builds its access rules and calls start, which writes
 * squid.conf and waits for the port to accept connections. Failures leave a message in failure_
 * instead of throwing. tunnelsTo counts successful CONNECT tunnels in access.log, and the
 * destructor stops the child and removes the folder.
 */
#include "support/SquidProxy.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "reqsys/CurlHandles.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"

namespace quorvex::test {
namespace {

// An Apache MD5 password line, as basic_ncsa_auth reads it.
std::optional<std::string> passwordHash(const std::string& password) {
    // -apr1 gives the Apache MD5 form; -stdin takes the password from the piped printf.
    const std::string command = "openssl passwd -apr1 -stdin";
    FILE* pipe = ::popen(("printf '%s' '" + password + "' | " + command).c_str(), "r");
    if (!pipe) return std::nullopt;
    char line[256] = {0};
    // Only the first output line is read; the hash is the whole line.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!read) return std::nullopt;
    std::string hash = line;
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    return hash;
}

// The first candidate this process may execute wins; nullopt when none can be run.
std::optional<std::string> executable(std::initializer_list<const char*> candidates) {
    for (const char* candidate : candidates)
        if (::access(candidate, X_OK) == 0) return std::string(candidate);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SquidProxy::program() {
    return executable({"/usr/sbin/squid", "/usr/local/sbin/squid"});
}

std::optional<std::string> SquidProxy::negotiateHelper() {
    return executable(
        {"/usr/lib/squid/negotiate_kerberos_auth", "/usr/local/libexec/squid/negotiate_kerberos_auth"});
}

bool SquidProxy::prepare() {
    if (!program()) {
        failure_ = "squid is not installed";
        return false;
    }
    // mkdtemp writes into its argument, so it needs a writable array rather than a literal.
    char pattern[] = "/tmp/quorvex-squid-XXXXXX";
    if (!::mkdtemp(pattern)) {
        failure_ = "mkdtemp";
        return false;
    }
    directory_ = pattern;
    // Squid started by root would change to the proxy account itself, which
    // clears the signal that stops it with the test: it starts as that account.
    if (::geteuid() == 0) {
        // Under root, the proxy account is tried first and nobody second; otherwise account_ stays
        // empty and squid runs as the test's own user.
        const passwd* account = ::getpwnam("proxy");
        if (!account) account = ::getpwnam("nobody");
        if (!account) {
            failure_ = "no account for squid to run as";
            return false;
        }
        account_ = std::make_pair(account->pw_uid, account->pw_gid);
    }
    // It writes its logs here.
    ::chmod(directory_.c_str(), 0777);
    // Chosen before start, because the configuration names the port.
    port_ = freeLoopbackPort();
    return true;
}

SquidProxy::SquidProxy(std::optional<Login> login) {
    if (!prepare()) return;
    if (!login) {
        // No login: any localhost client is allowed and no authentication is asked.
        start("http_access allow localhost\n");
        return;
    }
    const auto hash = passwordHash(login->password);
    if (!hash) {
        failure_ = "openssl passwd failed";
        return;
    }
    // One "user:hash" line, made readable to all so the helper can read it under squid's account.
    std::ofstream(directory_ + "/passwd") << login->user << ":" << *hash << "\n";
    ::chmod((directory_ + "/passwd").c_str(), 0644);
    // The "http_access deny all" that start appends comes after these rules, so any client that is
    // not authenticated is refused.
    start("auth_param basic program /usr/lib/squid/basic_ncsa_auth " + directory_ + "/passwd\n" +
          "auth_param basic realm quorvex-test\n" +
          "acl authed proxy_auth REQUIRED\nhttp_access allow authed\n");
}

SquidProxy::SquidProxy(const Negotiate& negotiate) {
    if (!prepare()) return;
    const auto helper = negotiateHelper();
    if (!helper) {
        failure_ = "squid's negotiate_kerberos_auth is not installed";
        return;
    }
    const std::string keytab = directory_ + "/http.keytab";
    const std::string config = directory_ + "/krb5.conf";
    std::error_code error;
    // The copies live in the folder, so chmod and chown change these files only; the second copy
    // runs only if the first worked, and either error gives the same message.
    std::filesystem::copy_file(negotiate.keytab, keytab, error);
    if (!error) std::filesystem::copy_file(negotiate.krb5Config, config, error);
    if (error) {
        failure_ = "copying the keytab: " + error.message();
        return;
    }
    // The keys are the helper's alone; it reads the configuration too.
    ::chmod(keytab.c_str(), 0600);
    ::chmod(config.c_str(), 0644);
    // The keytab is handed over only when prepare chose an account, which happens only under root.
    if (account_ && ::chown(keytab.c_str(), account_->first, account_->second) != 0) {
        failure_ = "chown of the keytab failed";
        return;
    }
    // No replay cache: it would be written outside the folder.
    start("auth_param negotiate program " + *helper + " -s " + negotiate.service + "\n" +
              "auth_param negotiate children 2\n" +
              "acl authed proxy_auth REQUIRED\nhttp_access allow authed\n",
          {"KRB5_KTNAME=FILE:" + keytab, "KRB5_CONFIG=" + config, "KRB5RCACHETYPE=none"});
}

void SquidProxy::start(const std::string& access, const std::vector<std::string>& environment) {
    std::ostringstream conf;
    // Binds to loopback only, keeps pid and logs in the folder, turns off caching, netdb and
    // pinger, and uses shutdown_lifetime 0 so a stop does not wait for clients. The caller's rules
    // are placed before the final deny.
    conf << "http_port 127.0.0.1:" << port_ << "\n"
         << "pid_filename " << directory_ << "/squid.pid\n"
         << "cache_log " << directory_ << "/cache.log\n"
         << "access_log stdio:" << directory_ << "/access.log\n"
         << "cache_store_log none\ncache deny all\ncache_mem 4 MB\n"
         << "coredump_dir " << directory_ << "\n"
         << "netdb_filename none\npinger_enable off\nshutdown_lifetime 0 seconds\n"
         << access << "http_access deny all\n";
    const std::string confPath = directory_ + "/squid.conf";
    std::ofstream(confPath) << conf.str();
    ::chmod(confPath.c_str(), 0644);

    // -N keeps squid in the foreground, so pid_ is squid itself and waitpid below can see it exit.
    ChildCommand command{{*program(), "-N", "-f", confPath}, environment, directory_ + "/out", {}, {}};
    if (account_) command.account = ChildCommand::Account{account_->first, account_->second};
    pid_ = startChild(command);
    if (pid_ < 0) {
        failure_ = "squid could not be started";
        return;
    }
    // Polls every 50 ms for up to 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!acceptsOnLoopback(port_)) {
        int status = 0;
        // WNOHANG checks for an early exit without blocking; a child that exited is reaped here.
        const bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            // On timeout the child is still running, so it is stopped before pid_ is cleared.
            if (!ended) stopChild(pid_, std::chrono::milliseconds(0));
            pid_ = -1;
            // Both squid's cache.log and its captured output go into failure_ to explain why it
            // did not start.
            std::ifstream log(directory_ + "/cache.log"), out(directory_ + "/out");
            failure_ = "squid did not start: " + std::string(std::istreambuf_iterator<char>(log), {}) +
                       std::string(std::istreambuf_iterator<char>(out), {});
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

SquidProxy::~SquidProxy() {
    // Squid is stopped before the folder it writes to is removed.
    stopChild(pid_);
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

int SquidProxy::tunnelsTo(int port, int expected, const std::string& user) const {
    // A tunnel is logged when it closes: the client's kept connections go first.
    quorvex::closeKeptConnections();
    const std::string target = "CONNECT 127.0.0.1:" + std::to_string(port) + " ";
    const std::string by = user.empty() ? std::string() : target + user + " ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::ifstream log(directory_ + "/access.log");
        int n = 0;
        for (std::string line; std::getline(log, line);)
            if (line.find(by.empty() ? target : by) != std::string::npos &&
                line.find("/200 ") != std::string::npos)
                ++n;
        // Returns as soon as the count reaches expected, or after 5 seconds with whatever was
        // found; the whole log is read again on each pass.
        if (n >= expected || std::chrono::steady_clock::now() > deadline) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace quorvex::test
