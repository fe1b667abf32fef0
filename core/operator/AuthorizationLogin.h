#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/Result.h"
#include "reqsys/Endpoints.h"

namespace quorvex {

class Certificate;
class Interaction;

// The client secret the authorization server knows this program by.
inline constexpr std::string_view kAuthorizationClientSecret = "0a3a4d12-1f04-7d88-a2b1-83f8c3d7e21a";

// One login of an operator certificate at the CA's authorization server: open
// a login request, take its correlation cookie, sign the value the server
// computes for the certificate, pick the user account and collect the
// authorization token. Each step discards the value it produces, checks its
// inputs and fails without a request when one is missing. Shows no message.
// A step's failure says what went wrong: systemError(EINVAL) for a missing
// input, httpError(status) for an answer other than 200 (-1: none came),
// RequestSystemError 1 for an empty or unreadable answer, the crypto layer's
// code for a failed signature.
class AuthorizationLogin {
public:
    // `ui` only asks the password of an encrypted operator key.
    explicit AuthorizationLogin(const Certificate* certificate, Interaction* ui = nullptr);

    // All steps in order, stopping at the first failure (which it returns).
    // On success authToken() holds the token.
    Status login();

    Status openLoginRequest();
    Status fetchCorrelationId();
    Status computeHashForSignature();
    Status signLoginValue();
    Status verifyLoginSignature();
    Status chooseUser();
    Status authorize();

    const std::optional<std::string>& correlationId() const { return correlationId_; }
    const std::optional<std::string>& loginRequestId() const { return loginRequestId_; }
    const std::optional<std::string>& hashToSign() const { return hashToSign_; }
    const std::optional<std::string>& signature() const { return signature_; }
    const std::optional<std::string>& userId() const { return userId_; }
    const std::optional<std::string>& authToken() const { return authToken_; }
    // Why the last call made no exchange with the server (nothing when it did):
    // for the front ends to say after their message.
    const TransportFailure& transportFailure() const { return failure_; }

private:
    // Every call of the steps, keeping the transport's reason.
    CallResult call(Endpoint e, const FieldValues& values, const CallOptions& options = {});

    std::optional<std::string> correlationId_;
    std::optional<std::string> loginRequestId_;
    std::optional<std::string> hashToSign_;
    std::optional<std::string> signature_;
    std::optional<std::string> userId_;
    std::optional<std::string> authToken_;
    TransportFailure failure_;
    const Certificate* certificate_;
    Interaction* ui_;
};

// The readers of the server's answers, each confined to the text it is given.
// The login request's identifier: the text after the last "/", not empty.
std::optional<std::string> loginRequestIdFromAnswer(std::string_view text);
// The first user's identifier: the value of the first "id" key in the answer,
// wherever it stands, which must be a JSON string that is not empty.
std::optional<std::string> userIdFromAnswer(std::string_view text);
// The Base64 text of the value to sign: the answer's JSON string, or the whole
// answer when it is not JSON; nothing for any other JSON value.
std::optional<std::string> signedValueFromAnswer(std::string_view text);
// Everything after the first "auth_token=", at least one character.
std::optional<std::string> authTokenFromAnswer(std::string_view text);

}  // namespace quorvex
