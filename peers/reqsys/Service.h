#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Markers.h"
#include "Operators.h"
#include "StateDir.h"

namespace quorvex::reqsys {

// One request as the service sees it: the form fields in the order they came,
// the correlation cookie, and the document elements a fault leaves out.
struct Call {
    std::string method;
    std::string endpoint;      // "/a/get_subject", "/login/certificate", ...
    std::string pathArgument;  // the login identifier of "/login/certificate/<id>"
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<std::string> correlationCookie;
    std::set<std::string> omit;

    const std::string* field(std::string_view name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
};

// The request system and the authorization server: every endpoint's rules.
// Thread-safe; all lasting state goes through the state directory.
class Service {
public:
    explicit Service(const StateDir& state);

    Reply handle(const Call& call);

    // Version announced by "/a/get_version" unless the state directory names one.
    static std::string defaultVersion();

private:
    // Request system.
    Reply getVersion(const Call& call);
    Reply getSubject(const Call& call);
    Reply getPincode(const Call& call);
    Reply setRequest(const Call& call);
    Reply checkAutoenroll(const Call& call);
    Reply getCertificate(const Call& call);
    Reply setCertificate(const Call& call);
    Reply certVerify(const Call& call);
    Reply getDocumentHash(const Call& call);
    Reply setDocumentSign(const Call& call);
    Reply killMarker(const Call& call);

    // Authorization server.
    Reply loginRequest(const Call& call);
    Reply loginCertificate(const Call& call);
    Reply loginComputeHash(const Call& call);
    Reply loginVerifySignature(const Call& call);
    Reply loginUsers(const Call& call);
    Reply loginAuthorize(const Call& call);

    // A fresh SMS code for the marker, written where tests and the demo read it.
    void sendSmsCode(const std::string& marker, const char* occasion);
    void sendSmsCodeLocked(const std::string& marker, const char* occasion);

    struct Login {
        std::string id;
        std::string correlationId;
        std::string returnUrl;
        std::string certificateDer;
        std::string thumbprint;
        std::string valueToSign;
        bool verified = false;
        std::vector<std::pair<std::string, std::string>> users;
        std::chrono::steady_clock::time_point created;
    };
    // Finds the login of RequestId (or requestId) whose cookie matches; a
    // refusal otherwise.
    std::variant<Login*, Reply> loginFor(const Call& call, const char* idField);
    void dropStaleLogins();

    // An operator identified by thumbprint and authorization token.
    struct OperatorContext {
        OperatorAccount account;
        AuthToken token;
    };
    std::variant<OperatorContext, Reply> checkOperator(const std::string& hash, const std::string& token);

    const StateDir& state_;
    MarkerStore markers_;
    OperatorStore operators_;
    std::mutex loginsMutex_;
    std::map<std::string, Login> logins_;
};

}  // namespace quorvex::reqsys
