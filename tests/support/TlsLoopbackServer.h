#pragma once
#include <openssl/ssl.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quorvex::test {

// A TLS server on 127.0.0.1 whose protocol versions, cipher suites and
// behaviour each test chooses, for the transport faults a real server could
// show. It serves one connection at a time on its own thread.
// The certificate the server presents.
enum class TlsIdentity {
    Loopback,   // valid, for 127.0.0.1 and localhost
    Expired,    // the same names, validity ended yesterday
    OtherName,  // valid, for other.example only
};

struct TlsLoopbackOptions {
    TlsIdentity identity = TlsIdentity::Loopback;
    int minVersion = TLS1_2_VERSION;
    int maxVersion = 0;      // 0: the newest
    std::string ciphers;     // TLS 1.2 and older; empty: OpenSSL's default
    int securityLevel = -1;  // -1: OpenSSL's default
    bool handshake = true;   // false: accept the connection and say nothing
    // Answers one request once the handshake is done and the request read.
    // `stopping` turns true when the server is being stopped.
    std::function<void(SSL*, const std::atomic<bool>& stopping)> respond;
};

class TlsLoopbackServer {
public:
    explicit TlsLoopbackServer(TlsLoopbackOptions options);
    ~TlsLoopbackServer();
    TlsLoopbackServer(const TlsLoopbackServer&) = delete;
    TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

    int port() const { return port_; }
    // A PEM file with the server's self-signed certificate, for QUORVEX_TLS_CA_FILE.
    const std::string& caFile() const { return caFile_; }
    // Handshakes completed so far.
    int handshakes() const { return handshakes_; }

    // Writes all bytes; false when the peer went away.
    static bool writeAll(SSL* ssl, std::string_view bytes);
    // A plain HTTP/1.1 answer with a body of its length.
    static std::string answer(int status, std::string_view body);

private:
    void serve();
    void serveOne(int fd);

    TlsLoopbackOptions options_;
    SSL_CTX* ctx_ = nullptr;
    int listenFd_ = -1;
    int port_ = 0;
    std::string directory_;
    std::string caFile_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> handshakes_{0};
    std::thread thread_;
};

}  // namespace quorvex::test
