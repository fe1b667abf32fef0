/*
 * Runs the operator's certificate login against the authorization server as a chain of steps, each
 * sending one request through call() and keeping what it reads from the answer in a member of its
 * own. Every step takes its inputs from the members the earlier steps filled, so the steps must
 * run in the order login() lists them. The free reader functions pull one value out of a single
 * answer's text. The helpers answerText and keep turn a missing status 200, an empty body or a
 * value that cannot be read into the class's error codes.
 */
#include "operator/AuthorizationLogin.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <vector>

#include "common/Base64.h"
#include "common/InputBudgets.h"
#include "common/RequestSystemError.h"
#include "crypto/Certificate.h"
#include "crypto/CryptoErrors.h"
#include "crypto/HashSignature.h"
#include "reqsys/Endpoints.h"
#include "reqsys/Hosts.h"
#include "reqsys/ResultDocuments.h"

namespace quorvex {
namespace {

// Answers are read up to their budget's bytes, as the server's answers are short.
const std::size_t kMaxAnswer = static_cast<std::size_t>(inputBudget(BudgetedInput::LoginAnswer).maxBytes);

// Returned by every step when a value it needs from an earlier step, or the certificate, is
// absent.
const ErrorCode kMissingInput = systemError(EINVAL);
const ErrorCode kUnreadableAnswer = requestSystemError(RequestSystemError::BadXml);

// The answer's text for a step that needs one: status 200 and at least one byte.
Result<std::string> answerText(const CallResult& result) {
    // The status is checked before the body, so an error status is reported as the HTTP error even
    // when a body came with it.
    if (result.status != 200) return httpError(result.status);
    if (!result.body || result.body->length() == 0) return kUnreadableAnswer;
    // The answer is read in a single read of at most kMaxAnswer bytes, and whatever lies beyond
    // that is not read. The rewind puts the read position at the body's start first.
    std::string text(kMaxAnswer, '\0');
    result.body->rewind();
    const std::int64_t n = result.body->read(text.data(), static_cast<std::int64_t>(text.size()));
    if (n <= 0) return kUnreadableAnswer;
    // The buffer is cut to the bytes actually read; for example, a read of 37 bytes leaves a
    // 37-character string.
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Keeps what a step read from the answer, if it read anything.
Status keep(std::optional<std::string>& field, std::optional<std::string> value) {
    // The field is overwritten even with nothing, so a failed read never leaves an earlier run's
    // value behind.
    field = std::move(value);
    if (!field) return kUnreadableAnswer;
    return {};
}

}  // namespace

std::optional<std::string> loginRequestIdFromAnswer(std::string_view text) {
    const auto slash = text.rfind('/');
    // An answer ending in "/" yields nothing; for example, ".../login/abc" yields "abc".
    if (slash == std::string_view::npos || slash + 1 >= text.size()) return std::nullopt;
    return std::string(text.substr(slash + 1));
}

std::optional<std::string> userIdFromAnswer(std::string_view text) {
    auto skipSpace = [&text](std::size_t p) {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r' || text[p] == '\n'))
            ++p;
        return p;
    };
    // The first "id" key wherever it stands (a list of users, or users wrapped
    // in an object); an "id" that is a value, not a key, is passed over.
    for (auto at = text.find("\"id\""); at != std::string_view::npos; at = text.find("\"id\"", at + 1)) {
        // The search starts just past the 4-character quoted key; a key followed by anything but a
        // colon is a value, and the search moves on.
        std::size_t p = skipSpace(at + 4);
        if (p >= text.size() || text[p] != ':') continue;
        p = skipSpace(p + 1);
        // A number, a list or an object names no account.
        if (p >= text.size() || text[p] != '"') return std::nullopt;
        std::size_t end = p + 1;
        while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
        if (end >= text.size()) return std::nullopt;
        // The JSON string with its escapes read.
        const auto value = nlohmann::json::parse(text.substr(p, end - p + 1), nullptr, false);
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
        return value.get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> signedValueFromAnswer(std::string_view text) {
    // Parsed with exceptions off, so text that is not JSON gives a discarded value instead of
    // throwing.
    const auto answer = nlohmann::json::parse(text, nullptr, false);
    // Not JSON at all: the bare Base64 text, read leniently as before.
    if (answer.is_discarded()) return std::string(text);
    if (!answer.is_string()) return std::nullopt;
    return answer.get<std::string>();
}

std::optional<std::string> authTokenFromAnswer(std::string_view text) {
    static constexpr std::string_view kKey = "auth_token=";
    const auto at = text.find(kKey);
    // The key must have at least one character after it. The token is everything up to the
    // answer's end, so anything that follows the token is kept with it.
    if (at == std::string_view::npos || at + kKey.size() >= text.size()) return std::nullopt;
    return std::string(text.substr(at + kKey.size()));
}

AuthorizationLogin::AuthorizationLogin(const Certificate* certificate, Interaction* ui)
    : certificate_(certificate), ui_(ui) {}

CallResult AuthorizationLogin::call(Endpoint e, const FieldValues& values, const CallOptions& options) {
    CallResult result = callEndpoint(e, values, options);
    // Each call overwrites the failure, so transportFailure() always describes the last request
    // made.
    failure_ = result.failure;
    return result;
}

Status AuthorizationLogin::login() {
    // The reason left by an earlier login is cleared, so a run that fails before any request
    // reports no transport failure.
    failure_ = {};
    // The steps are called through member pointers in the fixed order their inputs require.
    for (auto step : {&AuthorizationLogin::openLoginRequest, &AuthorizationLogin::fetchCorrelationId,
                      &AuthorizationLogin::computeHashForSignature, &AuthorizationLogin::signLoginValue,
                      &AuthorizationLogin::verifyLoginSignature, &AuthorizationLogin::chooseUser,
                      &AuthorizationLogin::authorize})
        if (Status done = (this->*step)(); !done) return done;
    return {};
}

Status AuthorizationLogin::openLoginRequest() {
    loginRequestId_.reset();
    if (!certificate_) return kMissingInput;
    // The return address is built from the configured request system host with a trailing "/".
    const std::string returnUrl = "http://" + requestSystemHost().host + "/";
    const CallResult result =
        call(Endpoint::LoginRequest,
             {{"Secret", std::string(kAuthorizationClientSecret)}, {"ReturnUrl", returnUrl}});
    const auto text = answerText(result);
    if (!text) return text.error();
    return keep(loginRequestId_, loginRequestIdFromAnswer(*text));
}

Status AuthorizationLogin::fetchCorrelationId() {
    correlationId_.reset();
    if (!certificate_ || !loginRequestId_) return kMissingInput;
    CallOptions options;
    options.pathArgument = *loginRequestId_;
    // This answer's body is ignored; the correlation identifier comes from the call result, and
    // later steps send it back through their options.
    const CallResult result = call(Endpoint::LoginCertificate, {}, options);
    if (result.status != 200) return httpError(result.status);
    return keep(correlationId_, result.correlationId);
}

Status AuthorizationLogin::computeHashForSignature() {
    hashToSign_.reset();
    if (!certificate_ || !loginRequestId_ || !correlationId_) return kMissingInput;
    CallOptions options;
    options.correlationId = correlationId_;
    const CallResult result =
        call(Endpoint::LoginComputeHash,
             {{"RequestId", *loginRequestId_}, {"Certificate", base64Encode(certificate_->der())}}, options);
    auto text = answerText(result);
    if (!text) return text.error();
    hashToSign_ = std::move(text).value();
    return {};
}

Status AuthorizationLogin::signLoginValue() {
    signature_.reset();
    if (!certificate_ || !hashToSign_) return kMissingInput;
    const auto value = signedValueFromAnswer(*hashToSign_);
    if (!value) return kUnreadableAnswer;
    // An empty decoded value counts as an unreadable answer, so an empty hash is never signed.
    const std::string hash = base64Decode(*value);
    if (hash.empty()) return kUnreadableAnswer;
    const auto signature = signHashWithCertificateKey(
        certificate_, reinterpret_cast<const unsigned char*>(hash.data()), hash.size(), ui_);
    if (!signature) return signature.error();
    // A signature call that succeeds but returns no bytes is turned into the crypto layer's
    // failure code.
    if (signature->empty()) return cryptoError(crypto_error::kFailure);
    signature_ =
        base64Encode(std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size()));
    return {};
}

Status AuthorizationLogin::verifyLoginSignature() {
    if (!certificate_ || !loginRequestId_ || !signature_ || !correlationId_) return kMissingInput;
    CallOptions options;
    options.correlationId = correlationId_;
    const CallResult result = call(Endpoint::LoginVerifySignature,
                                   {{"RequestId", *loginRequestId_}, {"Signature", *signature_}}, options);
    // Only the status matters here; the step fills no member, so it can be repeated without
    // changing the login's state.
    if (result.status != 200) return httpError(result.status);
    return {};
}

Status AuthorizationLogin::chooseUser() {
    userId_.reset();
    if (!certificate_ || !loginRequestId_ || !correlationId_) return kMissingInput;
    CallOptions options;
    options.correlationId = correlationId_;
    // Of several accounts, the first "id" in the answer is taken.
    const auto text = answerText(call(Endpoint::LoginUsers, {{"RequestId", *loginRequestId_}}, options));
    if (!text) return text.error();
    return keep(userId_, userIdFromAnswer(*text));
}

Status AuthorizationLogin::authorize() {
    authToken_.reset();
    if (!certificate_ || !loginRequestId_ || !correlationId_ || !userId_) return kMissingInput;
    CallOptions options;
    options.correlationId = correlationId_;
    const auto text = answerText(
        call(Endpoint::LoginAuthorize, {{"requestId", *loginRequestId_}, {"userId", *userId_}}, options));
    if (!text) return text.error();
    // The token is stored only when the answer contains the key with something after it; otherwise
    // the login fails as unreadable.
    return keep(authToken_, authTokenFromAnswer(*text));
}

}  // namespace quorvex
