#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One row of the endpoint table: how a call is formed and how its status is judged.
struct EndpointInfo {
    Endpoint id;
    std::string_view path;  // "/login/certificate/%s" takes the path argument
    bool post;
    bool authServer;                       // "/login/..." host
    std::vector<std::string_view> fields;  // in the order they are sent
    int on403;                             // error code for the status; 0 = not mapped
    int on404;
    int onOther;
    std::string_view failureMessage;  // "...:\n%s", empty when the endpoint shows nothing itself
    bool showsBody;                   // a failed POST's body is shown instead of the message
};

const EndpointInfo& endpointInfo(Endpoint e);

// Field values by name; the table decides order, and absent or empty values are not sent.
using FieldValues = std::map<std::string, std::string, std::less<>>;

struct CallResult {
    int status = -1;
    int code = 0;  // RequestSystemError; 0 on status 200
    std::unique_ptr<ASVariableBuffer> body;
    bool bodyStreamed = false;  // a 200's body went to CallOptions::okBodySink
    bool autoEnroll = false;
    std::optional<std::string> correlationId;
    std::string transportError;  // why no status came
    bool ok() const { return code == 0; }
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

// The endpoint's message filled with the text of a code (an empty reason for 0).
std::string failureText(Endpoint e, int code);

}  // namespace quorvex
