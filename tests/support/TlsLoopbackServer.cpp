/*
 * Runs a TLS server on a loopback port for tests, handling one connection at a time. The
 * constructor builds an SSL_CTX from the options and a cached self-signed identity, writes that
 * certificate to a PEM file in a fresh temporary folder, binds a kernel-chosen port and starts a
 * thread in serve(). serve() polls the listening socket every 50 ms so it can notice stopping_. It
 * hands each accepted socket to serveOne, which either stays silent or completes a handshake,
 * reads the request headers and passes the SSL to the test's respond callback. The destructor sets
 * stopping_ before joining, so serve, and any respond callback it is inside, must return for the
 * join to finish.
 */
#include "support/TlsLoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quorvex::test {
namespace {

// A self-signed RSA certificate for 127.0.0.1, made once per process: RSA so
// that the same key serves the static-RSA suites a test wants refused.
struct ServerIdentity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Version value 2 means X.509 v3, which the extensions below need. The Expired kind runs from
    // three days ago to one day ago, so it has already lapsed; the others run from an hour ago to
    // a day ahead.
    explicit ServerIdentity(TlsIdentity kind) {
        const bool expired = kind == TlsIdentity::Expired;
        const bool other = kind == TlsIdentity::OtherName;
        const char* commonName = other ? "other.example" : "127.0.0.1";
        const char* altNames = other ? "DNS:other.example" : "IP:127.0.0.1,DNS:localhost";
        key = EVP_RSA_gen(2048);
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -3 * 86400 : -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -86400 : 86400);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        // Issuer equals subject and the certificate is signed with its own key, which makes it
        // self-signed; CA:TRUE lets the PEM file written later serve as the trust anchor a client
        // loads.
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        X509V3_CTX v3;
        X509V3_set_ctx_nodb(&v3);
        X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
        for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, altNames},
                                         std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
            X509_add_ext(cert, ext, -1);
            // X509_add_ext stores its own copy, so the extension made on each turn is freed here.
            X509_EXTENSION_free(ext);
        }
        X509_sign(cert, key, EVP_sha256());
    }
    ~ServerIdentity() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// Each kind lives in a function-local static, built on first use and kept until exit. Statics are
// built as control passes them, so asking for OtherName also builds Loopback and Expired first,
// while asking for Loopback builds only that one.
const ServerIdentity& identity(TlsIdentity kind) {
    static const ServerIdentity loopback(TlsIdentity::Loopback);
    if (kind == TlsIdentity::Loopback) return loopback;
    static const ServerIdentity expired(TlsIdentity::Expired);
    if (kind == TlsIdentity::Expired) return expired;
    static const ServerIdentity other(TlsIdentity::OtherName);
    return other;
}

}  // namespace

TlsLoopbackServer::TlsLoopbackServer(TlsLoopbackOptions options) : options_(std::move(options)) {
    // A client that gives up mid-answer must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    const auto& id = identity(options_.identity);
    ctx_ = SSL_CTX_new(TLS_server_method());
    // Only a non-negative level overrides OpenSSL's default; the -1 default leaves it alone.
    if (options_.securityLevel >= 0) SSL_CTX_set_security_level(ctx_, options_.securityLevel);
    SSL_CTX_set_min_proto_version(ctx_, options_.minVersion);
    // A maxVersion of 0 leaves the upper bound open, so the newest version OpenSSL supports is
    // allowed.
    SSL_CTX_set_max_proto_version(ctx_, options_.maxVersion);
    if (!options_.ciphers.empty()) SSL_CTX_set_cipher_list(ctx_, options_.ciphers.c_str());
    SSL_CTX_use_certificate(ctx_, id.cert);
    SSL_CTX_use_PrivateKey(ctx_, id.key);

    // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder's real name.
    char pattern[] = "/tmp/quorvex-tls-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
    caFile_ = directory_ + "/ca.pem";
    FILE* f = std::fopen(caFile_.c_str(), "w");
    PEM_write_X509(f, id.cert);
    std::fclose(f);

    // The address is zeroed apart from family and host, so binding to port 0 lets the kernel pick
    // a free port; getsockname then reads the chosen port back into address.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("listen");
    port_ = ntohs(address.sin_port);
    // The thread starts last, once every member that serve reads has been set.
    thread_ = std::thread([this] { serve(); });
}

// The listening socket and context are released only after the thread has joined, because serve
// and serveOne use them until then.
TlsLoopbackServer::~TlsLoopbackServer() {
    stopping_ = true;
    thread_.join();
    ::close(listenFd_);
    SSL_CTX_free(ctx_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void TlsLoopbackServer::serve() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms timeout bounds how long a stop waits; a timeout or an interrupted poll just
        // re-checks the flag.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Connections are handled inline, so a second client waits in the listen backlog of 8
        // until this one is closed.
        serveOne(fd);
        ::close(fd);
    }
}

void TlsLoopbackServer::serveOne(int fd) {
    if (!options_.handshake) {
        // Accepted, and then nothing: the client must give up by itself.
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char byte;
                // MSG_PEEK detects a closed or failed peer without consuming any data.
                if (::recv(fd, &byte, 1, MSG_PEEK) <= 0) return;  // the client went away
            }
        }
        return;
    }
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        // Counted only after a successful handshake, so refused versions or suites leave the count
        // unchanged.
        ++handshakes_;
        // Read the request headers (and whatever body came with them).
        std::string request;
        char chunk[4096];
        // The loop stops at the blank line ending the headers, or on error or close; body bytes
        // that arrived with the headers stay in request unused.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0) break;
            request.append(chunk, static_cast<std::size_t>(n));
        }
        if (options_.respond) options_.respond(ssl, stopping_);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
}

// Each write is capped at 1 MiB so that the length fits SSL_write's int parameter; partial writes
// advance the view.
bool TlsLoopbackServer::writeAll(SSL* ssl, std::string_view bytes) {
    while (!bytes.empty()) {
        const int n =
            SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The reason phrase is always X. For example, answer(200, "ok") gives "HTTP/1.1 200
// X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok".
std::string TlsLoopbackServer::answer(int status, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + std::string(body);
}

}  // namespace quorvex::test
