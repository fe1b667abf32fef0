/*
 * Provides loopback servers and environment helpers for tests. LocalTlsIdentity builds one
 * self-signed P-256 certificate and key on the first call to instance(), writes them as PEM files
 * into a fresh mkdtemp folder, and removes that folder when the static is destroyed at exit.
 * LocalServer wraps an httplib server, either plain or TLS with that identity. Routes must be
 * added through routes() before start(), which binds an ephemeral port and listens on a background
 * thread that the destructor stops and joins. closedLoopbackPort and ScopedEnv let a test aim code
 * at an unused port or override an environment variable for a scope.
 */
#include "LocalServers.h"

#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace quorvex::test {
namespace {

// Builds the extension from its OpenSSL config-string form, with the certificate as both subject
// and issuer, and throws if the string does not parse. X509_add_ext stores its own copy, so the
// local one is freed.
void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

const LocalTlsIdentity& LocalTlsIdentity::instance() {
    // A function-local static is built once on first use, even across threads, and is destroyed at
    // program exit, which deletes the files.
    static const LocalTlsIdentity identity;
    return identity;
}

LocalTlsIdentity::LocalTlsIdentity() {
    // mkdtemp replaces the trailing XXXXXX in place, so the array must be writable and the final
    // folder name is read back from it.
    char dirTemplate[] = "/tmp/quorvex-tls-XXXXXX";
    if (!mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp");
    const std::string dir = dirTemplate;
    directory_ = dir;
    certificateFile_ = dir + "/server.pem";
    keyFile_ = dir + "/server.key";

    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field is zero-based, so 2 means an X.509 v3 certificate, which the extensions
    // below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // The certificate is valid from one hour ago until seven days ahead, so a small clock skew
    // does not make it not-yet-valid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    // With issuer equal to subject and CA:TRUE, a client can use this file as its own trust
    // anchor. UpdateCheckTest does this through QUORVEX_TLS_CA_FILE.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    // Covers the hostname and both loopback literals, so host verification passes whichever form
    // hostPort() produces.
    addExtension(cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    X509_sign(cert, key, EVP_sha256());

    FILE* f = std::fopen(certificateFile_.c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(keyFile_.c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
}

LocalTlsIdentity::~LocalTlsIdentity() {
    std::error_code ignored;
    // Errors are ignored because this runs in a destructor at exit, where throwing would
    // terminate.
    std::filesystem::remove_all(directory_, ignored);
}

LocalServer::LocalServer(bool tls, const std::string& address) : address_(address) {
    if (tls) {
        const auto& id = LocalTlsIdentity::instance();
        server_ = std::make_unique<httplib::SSLServer>(id.certificateFile().c_str(), id.keyFile().c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
}

void LocalServer::start() {
    // bind_to_any_port lets the system pick a free port on address_ and returns it. A non-positive
    // result means the bind failed.
    port_ = server_->bind_to_any_port(address_);
    if (port_ <= 0) throw std::runtime_error("bind");
    // The thread captures this, so the object must outlive it; the destructor guarantees that by
    // joining.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that is already listening: wait for that,
    // so a test that ends at once cannot leave the thread listening forever.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // After about 5000 polls of 1 ms the server is still not running, so start() reports failure.
    if (!server_->is_running()) throw std::runtime_error("listen");
}

LocalServer::~LocalServer() {
    // stop() must come first, otherwise listen_after_bind never returns and join blocks forever.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string LocalServer::hostPort() const {
    const bool v6 = address_.find(':') != std::string::npos;
    return (v6 ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_);
}

int closedLoopbackPort() {
    // Binding to port 0 makes the kernel choose a free port, which getsockname then reports.
    // Closing the socket leaves nothing listening there.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied before setenv can change the storage that getenv's pointer refers
    // to.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        setenv(name_.c_str(), previous_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace quorvex::test
