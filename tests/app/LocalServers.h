#pragma once
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quorvex::test {

// A self-signed server certificate for 127.0.0.1 and localhost, written once
// per test program into a private temporary folder.
class LocalTlsIdentity {
public:
    static const LocalTlsIdentity& instance();
    const std::string& certificateFile() const { return certificateFile_; }
    const std::string& keyFile() const { return keyFile_; }

private:
    LocalTlsIdentity();
    ~LocalTlsIdentity();
    std::string directory_;
    std::string certificateFile_;
    std::string keyFile_;
};

// A small HTTP or HTTPS server on an ephemeral loopback port; routes are set
// before start(), and the server stops when destroyed.
class LocalServer {
public:
    explicit LocalServer(bool tls, const std::string& address = "127.0.0.1");
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    httplib::Server& routes() { return *server_; }
    void start();
    int port() const { return port_; }
    // "address:port", with brackets around an IPv6 address.
    std::string hostPort() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::string address_;
    int port_ = 0;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound briefly, then released).
int closedLoopbackPort();

// Sets an environment variable for a scope and restores the previous value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace quorvex::test
