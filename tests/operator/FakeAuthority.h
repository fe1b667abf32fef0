#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "LocalServers.h"
#include "crypto/Certificate.h"

namespace quorvex::test {

// A local stand-in for the authorization server and the request system's
// "/a/cert_verify", with answers tests can change and a record of what each
// request carried. Points this process at itself while it lives.
class FakeAuthority {
public:
    struct Seen {
        std::string path;
        std::vector<std::string> cookies;  // every "Cookie" header
        std::map<std::string, std::string> fields;
        std::string body;
    };

    FakeAuthority();

    // Answers; each "/login/..." endpoint may be given a status and text.
    std::string loginRequestAnswer = "https://auth.example/login/request/abc123";
    std::string cookieHeader = "CorrelationId=corr-42; path=/; HttpOnly";
    std::string usersAnswer = R"([{"id":"user-1","name":"Первый"},{"id":"user-2","name":"Второй"}])";
    std::string authorizeAnswer = "auth_token=tok-XYZ&expires=3600";
    std::map<std::string, int> statusFor;  // by path prefix; 200 otherwise
    int certVerifyStatus = 200;
    std::string certVerifyBody =
        "<?xml "
        "version=\"1.0\"?><result><agentMode>true</agentMode><clientAllowed>false</clientAllowed></result>";
    // The operator certificate whose signature "/login/VerifySignature" checks.
    CertificatePtr expectedSigner;

    std::vector<Seen> seen() const;
    std::vector<std::string> paths() const;
    const std::string& hashHandedOut() const { return hash_; }
    bool signatureVerified() const { return signatureVerified_; }

private:
    void record(const httplib::Request& req, const std::string& path);
    int status(const std::string& path) const;

    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::string hash_;
    bool signatureVerified_ = false;
    LocalServer server_{true};
    ScopedEnv trust_;
    std::optional<ScopedEnv> auth_, requestSystem_;
};

}  // namespace quorvex::test
