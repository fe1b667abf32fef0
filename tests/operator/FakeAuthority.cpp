/*
 * Runs a local HTTP server whose routes imitate the login endpoints and "/a/cert_verify". Each
 * answer comes from a public field that tests may change before logging in. Every handler first
 * records the request's path, cookies, fields and body under the mutex, then answers with a status
 * that statusFor can override by path prefix. The hash endpoint hands out fresh random bytes,
 * which the signature endpoint later checks against expectedSigner. Once the server has started,
 * the client's environment variables point at it.
 */
#include "FakeAuthority.h"

#include <openssl/rand.h>

#include "OperatorCertificates.h"
#include "common/Base64.h"
#include "reqsys/ResultDocuments.h"

namespace quorvex::test {

FakeAuthority::FakeAuthority()
    : trust_("QUORVEX_TLS_CA_FILE", LocalTlsIdentity::instance().certificateFile()) {
    auto& r = server_.routes();
    r.Post("/login/request", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, "/login/request");
        res.status = status("/login/request");
        res.set_content(loginRequestAnswer, "text/plain");
    });
    r.Get("/login/certificate/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        // The recorded path includes the identifier, but the status is looked up under
        // "/login/certificate", so one override covers every identifier.
        record(req, req.path);
        res.status = status("/login/certificate");
        // With an empty cookieHeader no Set-Cookie is sent. Any other value is sent verbatim, so a
        // wrong name like "Other=1" reaches the client.
        if (!cookieHeader.empty()) res.set_header("Set-Cookie", cookieHeader);
        res.set_content("<html>login</html>", "text/html");
    });
    r.Post("/login/ComputeHashForSignature", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, req.path);
        // Each call replaces hash_ with 32 new random bytes. Only the latest hash can then verify.
        unsigned char bytes[32];
        RAND_bytes(bytes, sizeof bytes);
        {
            std::lock_guard lock(mutex_);
            hash_.assign(reinterpret_cast<char*>(bytes), sizeof bytes);
        }
        res.status = status(req.path);
        // Quoted, as a JSON string: the client skips the quotation marks.
        res.set_content("\"" + base64Encode(hash_) + "\"", "application/json");
    });
    r.Post("/login/VerifySignature", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, req.path);
        const std::string signature = base64Decode(req.get_param_value("Signature"));
        // A null expectedSigner fails verification and makes the endpoint answer 403, whatever
        // statusFor says.
        const bool ok = expectedSigner && verifyLoginSignature(*expectedSigner, hash_, signature);
        {
            std::lock_guard lock(mutex_);
            signatureVerified_ = ok;
        }
        res.status = ok ? status(req.path) : 403;
    });
    r.Post("/login/Users", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, req.path);
        res.status = status(req.path);
        res.set_content(usersAnswer, "application/json");
    });
    r.Post("/login/Authorize", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, req.path);
        res.status = status(req.path);
        res.set_content(authorizeAnswer, "text/plain");
    });
    r.Post("/a/cert_verify", [this](const httplib::Request& req, httplib::Response& res) {
        record(req, req.path);
        res.status = certVerifyStatus;
        if (!certVerifyBody.empty()) res.set_content(certVerifyBody, "text/xml");
    });
    // Routes are registered before start, and the two environment variables are set only after
    // start, once hostPort names the running server.
    server_.start();
    auth_.emplace("QUORVEX_AUTH_SERVER", server_.hostPort());
    requestSystem_.emplace("QUORVEX_REQUEST_SYSTEM", server_.hostPort());
}

// Every Cookie header is kept as its own entry. Query and form parameters are merged into fields,
// where a repeated name keeps its last value.
void FakeAuthority::record(const httplib::Request& req, const std::string& path) {
    Seen s;
    s.path = path;
    const auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) s.cookies.push_back(it->second);
    for (const auto& [name, value] : req.params) s.fields[name] = value;
    s.body = req.body;
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(s));
}

// Prefixes are tried in the map's sorted order and the first match wins. For example,
// {"/login/certificate": 404} matches "/login/certificate/abc123". Unmatched paths get 200.
int FakeAuthority::status(const std::string& path) const {
    for (const auto& [prefix, code] : statusFor)
        if (path.rfind(prefix, 0) == 0) return code;
    return 200;
}

// seen returns a copy taken under the lock, so callers can read it while handlers are still
// recording.
std::vector<FakeAuthority::Seen> FakeAuthority::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

std::vector<std::string> FakeAuthority::paths() const {
    std::vector<std::string> out;
    for (const auto& s : seen()) out.push_back(s.path);
    return out;
}

}  // namespace quorvex::test
