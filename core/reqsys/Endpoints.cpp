/*
 * Describes each request-system and authorization-server endpoint in a compile-time table, and
 * performs calls through that table. callEndpoint takes the row's fields from the given values and
 * fills any path argument. It then connects an HttpClient to the row's server, sends a form POST
 * or a GET, and maps the HTTP status to a RequestSystemError through the row's status table.
 * reportFailure and serverText turn a failed CallResult into a message. POST endpoints that show
 * the body get the server's own text; the others get the row's failure message with its code and a
 * transport note. Calls that change server state ask for a fresh connection.
 */
#include "reqsys/Endpoints.h"

#include "reqsys/Hosts.h"
#include "ui/DisplayText.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// formatMessage fills the %s with the error's text.
constexpr std::string_view kGetDataFailed = "Не удалось получить данные из системы заявок:\n%s";

using enum RequestSystemError;
using Method = HttpMethod;
using Server = ServerRole;

// One row per endpoint, in the order of the enum; a missing or misplaced row does not compile.
constexpr std::array<EndpointInfo, kEndpointCount> kEndpoints = {{
    {.id = Endpoint::GetVersion, .path = "/a/get_version", .method = Method::Get},
    {.id = Endpoint::GetSubject,
     .path = "/a/get_subject",
     .fields = {"marker", "hash", "authtoken"},
     .statuses = StatusCodes{.on403 = WrongMarker, .on404 = NotFound, .onOther = ServerError},
     .failureMessage = kGetDataFailed,
     .showsBody = true},
    {.id = Endpoint::GetPincode,
     .path = "/a/get_pincode",
     .fields = {"marker"},
     .statuses = StatusCodes{.on403 = WrongMarker, .on404 = NotFound, .onOther = ServerError},
     .failureMessage = "Запрос СМС-кода завершился с ошибкой:\n%s",
     .showsBody = false},
    {.id = Endpoint::SetRequest,
     .path = "/a/set_request",
     .fields = {"code", "marker", "key_type", "key_serial", "container", "request", "hash", "request_signed",
                "authtoken"},
     // No code of its own for 404.
     .statuses = StatusCodes{.on403 = AccessDenied, .on404 = ServerError, .onOther = ServerError},
     .failureMessage = "Подписание бланка запроса завершилось с ошибкой:\n%s",
     .showsBody = true},
    {.id = Endpoint::CheckAutoenroll, .path = "/a/check-autoenroll", .fields = {"marker"}},
    {.id = Endpoint::GetCertificate,
     .path = "/a/get_certificate",
     .fields = {"marker", "hash", "authtoken"},
     .statuses = StatusCodes{.on403 = AccessDenied, .on404 = NotFound, .onOther = ServerError},
     .failureMessage = kGetDataFailed,
     .showsBody = true},
    {.id = Endpoint::SetCertificate,
     .path = "/a/set_certificate",
     .fields = {"marker", "code"},
     .statuses = StatusCodes{.on403 = WrongSmsCode, .on404 = NotFound, .onOther = ServerError},
     .failureMessage = "Подписание бланка сертификата завершилось с ошибкой:\n%s",
     .showsBody = true},
    {.id = Endpoint::CertVerify,
     .path = "/a/cert_verify",
     .fields = {"hash", "authtoken"},
     .statuses = StatusCodes{.on403 = AccessDenied, .on404 = NotFound, .onOther = ServerError},
     .failureMessage = "Проверка сертификата завершилась с ошибкой:\n%s",
     .showsBody = true},
    {.id = Endpoint::GetDocumentHash,
     .path = "/a/get_document_hash",
     .fields = {"hash", "marker", "document_type", "auth_uuid"},
     .statuses = StatusCodes{.on403 = AccessDenied, .on404 = NotFound, .onOther = ServerError},
     .failureMessage = "Получение хэша документа завершилось с ошибкой:\n%s",
     .showsBody = true},
    {.id = Endpoint::SetDocumentSign,
     .path = "/a/set_document_sign",
     .fields = {"hash", "marker", "document_type", "auth_uuid", "pdf_file_uuid", "token", "signature"},
     .statuses = StatusCodes{.on403 = AccessDenied, .on404 = NotFound, .onOther = ServerError},
     .failureMessage = "Подписание документа завершилось с ошибкой:\n%s",
     .showsBody = true},
    {.id = Endpoint::KillMarker, .path = "/a/kill_marker", .fields = {"marker"}},
    {.id = Endpoint::LoginRequest,
     .path = "/login/request",
     .server = Server::AuthorizationServer,
     .fields = {"Secret", "ReturnUrl"}},
    {.id = Endpoint::LoginCertificate,
     .path = "/login/certificate/%s",
     .method = Method::Get,
     .server = Server::AuthorizationServer},
    {.id = Endpoint::LoginComputeHash,
     .path = "/login/ComputeHashForSignature",
     .server = Server::AuthorizationServer,
     .fields = {"RequestId", "Certificate"}},
    {.id = Endpoint::LoginVerifySignature,
     .path = "/login/VerifySignature",
     .server = Server::AuthorizationServer,
     .fields = {"RequestId", "Signature"}},
    {.id = Endpoint::LoginUsers,
     .path = "/login/Users",
     .server = Server::AuthorizationServer,
     .fields = {"RequestId"}},
    {.id = Endpoint::LoginAuthorize,
     .path = "/login/Authorize",
     .server = Server::AuthorizationServer,
     .fields = {"requestId", "userId"}},
}};

// Checked by the static_assert below. endpointInfo indexes the table by the enum value, so each
// row's id must equal its position.
constexpr bool everyEndpointInItsRow() {
    for (std::size_t i = 0; i < kEndpoints.size(); ++i) {
        const EndpointInfo& row = kEndpoints[i];
        if (static_cast<std::size_t>(row.id) != i || row.path.empty()) return false;
        // An endpoint that shows a message maps its statuses to the code the message names.
        if (!row.failureMessage.empty() && !row.statuses) return false;
    }
    return true;
}
static_assert(everyEndpointInItsRow(), "every endpoint has its row, in the order of the enum");

// Percent-encodes a value placed into a path, so it can never add segments or a query.
std::string escapePathSegment(std::string_view value) {
    // Reuses form encoding on one pair with an empty name. The result starts with "=", and
    // dropping that character leaves the encoded value alone.
    FormFields one;
    one.push_back(std::make_shared<pairValue>(pairValue{"", std::string(value)}));
    std::string encoded = encodeForm(one);
    return encoded.substr(1);  // drop the "=" of the empty name
}

// How many bytes of `text` form whole UTF-8 sequences (a split one at the end is left out).
std::size_t wholeUtf8Prefix(std::string_view text) {
    const std::size_t size = text.size();
    // Walks back at most four bytes, past continuation bytes, to the last lead byte. If the text
    // ends E2 82, then 82 is skipped and E2 needs 3 bytes but only 2 are there, so size−2 is
    // returned. If four continuation bytes are found with no lead byte, the whole size is
    // returned.
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? size - back : size;
    }
    return size;
}

std::size_t utf8Characters(std::string_view text) {
    std::size_t n = 0;
    // Counts every byte that is not a continuation byte; for valid UTF-8 this is the number of
    // code points.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Calls with an effect (an SMS sent, a request or certificate accepted, a
// marker retired) that a transparent re-send would repeat.
bool changesServerState(Endpoint e) {
    // The answer sets the client's fresh-connection flag in callEndpoint.
    switch (e) {
        case Endpoint::GetPincode:
        case Endpoint::SetRequest:
        case Endpoint::SetCertificate:
        case Endpoint::SetDocumentSign:
        case Endpoint::KillMarker:
            return true;
        default:
            return false;
    }
}

// Examples: a 403 on CertVerify gives AccessDenied, and a 500 gives ServerError. A row without a
// status table maps every non-200 status to ServerError.
RequestSystemError codeForStatus(const EndpointInfo& row, int status) {
    if (status == 200) return Ok;
    if (!row.statuses) return ServerError;
    return status == 403 ? row.statuses->on403 : status == 404 ? row.statuses->on404 : row.statuses->onOther;
}

}  // namespace

const EndpointInfo& endpointInfo(Endpoint e) {
    // at() throws std::out_of_range for a value outside the table.
    return kEndpoints.at(static_cast<std::size_t>(e));
}

CallResult callEndpoint(Endpoint e, const FieldValues& values, const CallOptions& options) {
    const EndpointInfo& row = endpointInfo(e);
    CallResult result;

    FormFields fields;
    // Only the names in the row are sent, in the row's order. Values whose names the row does not
    // list are ignored, and listed names without a value are left out.
    for (std::string_view name : row.fields) {
        auto it = values.find(name);
        if (it != values.end()) addField(fields, std::string(name), it->second);
    }

    std::string path(row.path);
    // Only the first "%s" is replaced. Rows without one ignore pathArgument.
    if (const auto at = path.find("%s"); at != std::string::npos)
        path.replace(at, 2, escapePathSegment(options.pathArgument));

    const HostAddress host =
        row.server == Server::AuthorizationServer ? authServerHost() : requestSystemHost();
    HttpClient client;
    client.setTimeBounds(options.bounds);
    client.setCancelFlag(options.cancel);
    client.setOkBodySink(options.okBodySink);
    client.setFreshConnection(changesServerState(e));
    // A failed connect takes the error's request system code when it has one, and ConnectionFailed
    // otherwise.
    if (const Status connected = client.connect(host.host, host.port); !connected) {
        result.code = requestSystemCode(connected.error()).value_or(ConnectionFailed);
        result.failure.kind = TransportFailureKind::NoHost;
        result.transportError = transportReasonText(result.failure);
        return result;
    }
    // The correlation id travels as a cookie. The client's own correlation cookie comes back in
    // result.correlationId.
    if (options.correlationId) client.addHeader("Cookie", "CorrelationId=" + *options.correlationId);

    HttpResponse response = row.method == Method::Post ? client.postForm(path, fields) : client.get(path);
    result.status = response.status;
    result.body = std::move(response.body);
    result.bodyStreamed = response.bodyStreamed;
    result.failure = std::move(response.failure);
    result.transportError = std::move(response.transportError);
    // A call that never reached the server is a failed connection, not a server error.
    result.code = response.status == -1 && result.failure.connectionNotMade()
                      ? RequestSystemError::ConnectionFailed
                      : codeForStatus(row, response.status);
    result.autoEnroll = client.autoEnrollRequested();
    result.correlationId = client.correlationIdCookie();
    return result;
}

std::string failureText(Endpoint e, RequestSystemError code) {
    return formatMessage(endpointInfo(e).failureMessage, {requestSystemErrorText(code)});
}

std::string failureText(Endpoint e, const ErrorCode& error) {
    return formatMessage(endpointInfo(e).failureMessage, {requestSystemErrorText(error)});
}

// Reads the body in 32 KiB chunks. The incomplete UTF-8 tail of each chunk is held in `pending`
// until the next chunk completes it, so a character split across a chunk boundary is cleaned
// whole.
std::string serverText(ASVariableBuffer& body) {
    std::string shown;
    std::string pending;
    char chunk[32768];
    body.rewind();
    // Cleaned chunk by chunk until one character more than a message shows is known.
    while (utf8Characters(shown) <= kMessageTextLimit) {
        const std::int64_t n = body.read(chunk, sizeof chunk);
        if (n <= 0) break;
        pending.append(chunk, static_cast<std::size_t>(n));
        const std::size_t whole = wholeUtf8Prefix(pending);
        shown += displayText(std::string_view(pending).substr(0, whole), 0);
        pending.erase(0, whole);
    }
    // Cleans what is left after the last read, such as a sequence the body ended in the middle of.
    shown += displayText(pending, 0);
    // Rewound again so the caller can read the body from its start.
    body.rewind();
    return displayText(shown);
}

void reportFailure(Interaction& ui, Endpoint e, const CallResult& result) {
    const EndpointInfo& row = endpointInfo(e);
    // Only POST rows that show the body, and only with a non-empty body, display the server's
    // text.
    if (row.method == Method::Post && row.showsBody && result.body && result.body->length() > 0) {
        // The server's own words, read as UTF-8 (malformed bytes replaced).
        errorBox(ui, serverText(*result.body));
        return;
    }
    // Rows without a failure message, such as the login endpoints, show nothing here.
    if (row.failureMessage.empty()) return;
    errorBox(ui, failureText(e, result.code) + transportNote(ui, result.failure));
}

std::string transportNote(const Interaction& ui, const TransportFailure& failure) {
    if (!failure) return "";
    // Gives an empty string when there is no transport failure. Otherwise it gives a newline, the
    // reason text, another newline and the UI's diagnostics hint.
    return "\n" + transportReasonText(failure) + "\n" + std::string(ui.diagnosticsHint());
}

}  // namespace quorvex
