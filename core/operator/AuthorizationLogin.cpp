#include "operator/AuthorizationLogin.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "common/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/HashSignature.h"
#include "reqsys/Endpoints.h"
#include "reqsys/Hosts.h"
#include "reqsys/ResultDocuments.h"

namespace quorvex {
namespace {

// Answers are read up to this many bytes, as the server's answers are short.
constexpr std::size_t kMaxAnswer = 32767;

// The answer's text for a step that needs one: status 200 and at least one byte.
std::optional<std::string> answerText(const CallResult& result) {
    if (result.status != 200 || !result.body || result.body->length() == 0) return std::nullopt;
    std::string text(kMaxAnswer, '\0');
    result.body->rewind();
    const std::int64_t n = result.body->read(text.data(), static_cast<std::int64_t>(text.size()));
    if (n <= 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    return text;
}

}  // namespace

std::optional<std::string> loginRequestIdFromAnswer(std::string_view text) {
    const auto slash = text.rfind('/');
    if (slash == std::string_view::npos || slash + 1 >= text.size()) return std::nullopt;
    return std::string(text.substr(slash + 1));
}

std::optional<std::string> userIdFromAnswer(std::string_view text) {
    const auto answer = nlohmann::json::parse(text, nullptr, false);
    if (answer.is_discarded()) return std::nullopt;
    const auto& user = answer.is_array() && !answer.empty() ? answer.front() : answer;
    if (!user.is_object()) return std::nullopt;
    const auto id = user.find("id");
    // A number or an empty text names no account.
    if (id == user.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
        return std::nullopt;
    return id->get<std::string>();
}

std::optional<std::string> signedValueFromAnswer(std::string_view text) {
    const auto answer = nlohmann::json::parse(text, nullptr, false);
    // Not JSON at all: the bare Base64 text, read leniently as before.
    if (answer.is_discarded()) return std::string(text);
    if (!answer.is_string()) return std::nullopt;
    return answer.get<std::string>();
}

std::optional<std::string> authTokenFromAnswer(std::string_view text) {
    static constexpr std::string_view kKey = "auth_token=";
    const auto at = text.find(kKey);
    if (at == std::string_view::npos || at + kKey.size() >= text.size()) return std::nullopt;
    return std::string(text.substr(at + kKey.size()));
}

AuthorizationLogin::AuthorizationLogin(const Certificate* certificate, Interaction* ui)
    : certificate_(certificate), ui_(ui) {}

bool AuthorizationLogin::login() {
    return openLoginRequest() && fetchCorrelationId() && computeHashForSignature() && signLoginValue() &&
           verifyLoginSignature() && chooseUser() && authorize();
}

bool AuthorizationLogin::openLoginRequest() {
    loginRequestId_.reset();
    if (!certificate_) return false;
    const std::string returnUrl = "http://" + requestSystemHost().host + "/";
    const CallResult result =
        callEndpoint(Endpoint::LoginRequest,
                     {{"Secret", std::string(kAuthorizationClientSecret)}, {"ReturnUrl", returnUrl}});
    const auto text = answerText(result);
    if (!text) return false;
    loginRequestId_ = loginRequestIdFromAnswer(*text);
    return loginRequestId_.has_value();
}

bool AuthorizationLogin::fetchCorrelationId() {
    correlationId_.reset();
    if (!certificate_ || !loginRequestId_) return false;
    CallOptions options;
    options.pathArgument = *loginRequestId_;
    const CallResult result = callEndpoint(Endpoint::LoginCertificate, {}, options);
    if (result.status != 200 || !result.correlationId) return false;
    correlationId_ = result.correlationId;
    return true;
}

bool AuthorizationLogin::computeHashForSignature() {
    hashToSign_.reset();
    if (!certificate_ || !loginRequestId_ || !correlationId_) return false;
    CallOptions options;
    options.correlationId = correlationId_;
    const CallResult result = callEndpoint(
        Endpoint::LoginComputeHash,
        {{"RequestId", *loginRequestId_}, {"Certificate", base64Encode(certificate_->der())}}, options);
    hashToSign_ = answerText(result);
    return hashToSign_.has_value();
}

bool AuthorizationLogin::signLoginValue() {
    signature_.reset();
    if (!certificate_ || !hashToSign_) return false;
    const auto value = signedValueFromAnswer(*hashToSign_);
    if (!value) return false;
    const std::string hash = base64Decode(*value);
    if (hash.empty()) return false;
    const auto signature = signHashWithCertificateKey(
        certificate_, reinterpret_cast<const unsigned char*>(hash.data()), hash.size(), ui_);
    if (!signature || signature->empty()) return false;
    signature_ =
        base64Encode(std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size()));
    return true;
}

bool AuthorizationLogin::verifyLoginSignature() {
    if (!certificate_ || !loginRequestId_ || !signature_ || !correlationId_) return false;
    CallOptions options;
    options.correlationId = correlationId_;
    const CallResult result =
        callEndpoint(Endpoint::LoginVerifySignature,
                     {{"RequestId", *loginRequestId_}, {"Signature", *signature_}}, options);
    return result.status == 200;
}

bool AuthorizationLogin::chooseUser() {
    userId_.reset();
    if (!certificate_ || !loginRequestId_ || !correlationId_) return false;
    CallOptions options;
    options.correlationId = correlationId_;
    const auto text =
        answerText(callEndpoint(Endpoint::LoginUsers, {{"RequestId", *loginRequestId_}}, options));
    if (!text) return false;
    userId_ = userIdFromAnswer(*text);
    return userId_.has_value();
}

bool AuthorizationLogin::authorize() {
    authToken_.reset();
    if (!certificate_ || !loginRequestId_ || !correlationId_ || !userId_) return false;
    CallOptions options;
    options.correlationId = correlationId_;
    const auto text = answerText(callEndpoint(
        Endpoint::LoginAuthorize, {{"requestId", *loginRequestId_}, {"userId", *userId_}}, options));
    if (!text) return false;
    authToken_ = authTokenFromAnswer(*text);
    return authToken_.has_value();
}

}  // namespace quorvex
