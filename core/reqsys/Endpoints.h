#pragma once
#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/RequestSystemError.h"
#include "reqsys/HttpClient.h"
#include "ui/Interaction.h"

namespace quorvex {

// Every call to the request system and the authorization server.
enum class Endpoint {
    GetVersion,
    GetSubject,
    GetPincode,
    SetRequest,
    CheckAutoenroll,
    GetCertificate,
    SetCertificate,
    CertVerify,
    GetDocumentHash,
    SetDocumentSign,
    KillMarker,
    LoginRequest,
    LoginCertificate,
    LoginComputeHash,
    LoginVerifySignature,
    LoginUsers,
    LoginAuthorize,
};

inline constexpr std::size_t kEndpointCount = static_cast<std::size_t>(Endpoint::LoginAuthorize) + 1;

enum class HttpMethod { Get, Post };
enum class ServerRole { RequestSystem, AuthorizationServer };

// The codes of the statuses other than 200 for an endpoint that maps them.
struct StatusCodes {
    RequestSystemError on403;
    RequestSystemError on404;
    RequestSystemError onOther;
};

// The form fields of a call, in the order they are sent.
class FieldNames {
public:
    static constexpr std::size_t kMax = 9;
    constexpr FieldNames() = default;
    constexpr FieldNames(std::initializer_list<std::string_view> names) {
        for (std::string_view name : names) names_[count_++] = name;
    }
    constexpr const std::string_view* begin() const { return names_.data(); }
    constexpr const std::string_view* end() const { return names_.data() + count_; }
    constexpr std::size_t size() const { return count_; }

private:
    std::array<std::string_view, kMax> names_{};
    std::size_t count_ = 0;
};

// One row of the endpoint table: how a call is formed and how its status is judged.
struct EndpointInfo {
    Endpoint id;
    std::string_view path;  // "/login/certificate/%s" takes the path argument
    HttpMethod method = HttpMethod::Post;
    ServerRole server = ServerRole::RequestSystem;
    FieldNames fields;
    // Without a mapping every status other than 200 is ServerError.
    std::optional<StatusCodes> statuses;
    std::string_view failureMessage;  // "...:\n%s", empty when the endpoint shows nothing itself
    bool showsBody = false;           // a failed POST's body is shown instead of the message
};

const EndpointInfo& endpointInfo(Endpoint e);

// Field values by name; the table decides order, and absent or empty values are not sent.
using FieldValues = std::map<std::string, std::string, std::less<>>;

struct CallResult {
    int status = -1;
    RequestSystemError code = RequestSystemError::Ok;  // Ok on status 200
    std::unique_ptr<ASVariableBuffer> body;
    bool bodyStreamed = false;  // a 200's body went to CallOptions::okBodySink
    bool autoEnroll = false;
    std::optional<std::string> correlationId;
    TransportFailure failure;    // why no status came
    std::string transportError;  // the same as a person reads it
    bool ok() const { return code == RequestSystemError::Ok; }
};

struct CallOptions {
    std::string pathArgument;                   // fills "%s" of the path
    std::optional<std::string> correlationId;   // sent as the "CorrelationId" cookie
    HttpTimeBounds bounds;                      // the product's unless a test shortens them
    const std::atomic<bool>* cancel = nullptr;  // abandons the call when set
    HttpClient::BodySink okBodySink;            // reads a 200's body as it arrives (see HttpClient)
};

// Forms, sends and judges one call. Shows nothing.
[[nodiscard]] CallResult callEndpoint(Endpoint e, const FieldValues& values, const CallOptions& options = {});

// The failure-showing rule: a failed POST's body is the whole message (for
// endpoints that show bodies), otherwise the endpoint's message with the code's text.
void reportFailure(Interaction& ui, Endpoint e, const CallResult& result);

// A server's answer as a person may see it: read from the start as UTF-8, cut
// and cleaned like every message. Reads no more of a large body than it shows.
std::string serverText(ASVariableBuffer& body);

// The endpoint's message filled with the text of a code (an empty reason for Ok).
std::string failureText(Endpoint e, RequestSystemError code);
// The same for a failure of a call to the endpoint (an empty reason for one of another origin).
std::string failureText(Endpoint e, const ErrorCode& error);

// What follows a message about a call that got no answer: the reason on a
// line of its own and where to look next. Empty when the call was answered.
std::string transportNote(const Interaction& ui, const TransportFailure& failure);

}  // namespace quorvex
