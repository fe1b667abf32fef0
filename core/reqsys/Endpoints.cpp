#include "reqsys/Endpoints.h"

#include "common/RequestSystemError.h"
#include "reqsys/Hosts.h"
#include "ui/DisplayText.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

constexpr std::string_view kGetDataFailed = "Не удалось получить данные из системы заявок:\n%s";

const std::vector<EndpointInfo>& table() {
    static const std::vector<EndpointInfo> rows = {
        {Endpoint::GetVersion, "/a/get_version", false, false, {}, 0, 0, 0, "", false},
        {Endpoint::GetSubject,
         "/a/get_subject",
         true,
         false,
         {"marker", "hash", "authtoken"},
         3,
         5,
         12,
         kGetDataFailed,
         true},
        {Endpoint::GetPincode,
         "/a/get_pincode",
         true,
         false,
         {"marker"},
         3,
         5,
         12,
         "Запрос СМС-кода завершился с ошибкой:\n%s",
         false},
        {Endpoint::SetRequest,
         "/a/set_request",
         true,
         false,
         {"code", "marker", "key_type", "key_serial", "container", "request", "hash", "request_signed",
          "authtoken"},
         8,
         12,
         12,
         "Подписание бланка запроса завершилось с ошибкой:\n%s",
         true},
        {Endpoint::CheckAutoenroll, "/a/check-autoenroll", true, false, {"marker"}, 0, 0, 0, "", false},
        {Endpoint::GetCertificate,
         "/a/get_certificate",
         true,
         false,
         {"marker", "hash", "authtoken"},
         8,
         5,
         12,
         kGetDataFailed,
         true},
        {Endpoint::SetCertificate,
         "/a/set_certificate",
         true,
         false,
         {"marker", "code"},
         2,
         5,
         12,
         "Подписание бланка сертификата завершилось с ошибкой:\n%s",
         true},
        {Endpoint::CertVerify,
         "/a/cert_verify",
         true,
         false,
         {"hash", "authtoken"},
         8,
         5,
         12,
         "Проверка сертификата завершилась с ошибкой:\n%s",
         true},
        {Endpoint::GetDocumentHash,
         "/a/get_document_hash",
         true,
         false,
         {"hash", "marker", "document_type", "auth_uuid"},
         8,
         5,
         12,
         "Получение хэша документа завершилось с ошибкой:\n%s",
         true},
        {Endpoint::SetDocumentSign,
         "/a/set_document_sign",
         true,
         false,
         {"hash", "marker", "document_type", "auth_uuid", "pdf_file_uuid", "token", "signature"},
         8,
         5,
         12,
         "Подписание документа завершилось с ошибкой:\n%s",
         true},
        {Endpoint::KillMarker, "/a/kill_marker", true, false, {"marker"}, 0, 0, 0, "", false},
        {Endpoint::LoginRequest, "/login/request", true, true, {"Secret", "ReturnUrl"}, 0, 0, 0, "", false},
        {Endpoint::LoginCertificate, "/login/certificate/%s", false, true, {}, 0, 0, 0, "", false},
        {Endpoint::LoginComputeHash,
         "/login/ComputeHashForSignature",
         true,
         true,
         {"RequestId", "Certificate"},
         0,
         0,
         0,
         "",
         false},
        {Endpoint::LoginVerifySignature,
         "/login/VerifySignature",
         true,
         true,
         {"RequestId", "Signature"},
         0,
         0,
         0,
         "",
         false},
        {Endpoint::LoginUsers, "/login/Users", true, true, {"RequestId"}, 0, 0, 0, "", false},
        {Endpoint::LoginAuthorize,
         "/login/Authorize",
         true,
         true,
         {"requestId", "userId"},
         0,
         0,
         0,
         "",
         false},
    };
    return rows;
}

// Percent-encodes a value placed into a path, so it can never add segments or a query.
std::string escapePathSegment(std::string_view value) {
    FormFields one;
    one.push_back(std::make_shared<pairValue>(pairValue{"", std::string(value)}));
    std::string encoded = encodeForm(one);
    return encoded.substr(1);  // drop the "=" of the empty name
}

// How many bytes of `text` form whole UTF-8 sequences (a split one at the end is left out).
std::size_t wholeUtf8Prefix(std::string_view text) {
    const std::size_t size = text.size();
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
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Calls with an effect (an SMS sent, a request or certificate accepted, a
// marker retired) that a transparent re-send would repeat.
bool changesServerState(Endpoint e) {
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

int codeForStatus(const EndpointInfo& row, int status) {
    if (status == 200) return kRsOk;
    int code = status == 403 ? row.on403 : status == 404 ? row.on404 : row.onOther;
    return code ? code : kRsServerError;
}

}  // namespace

const EndpointInfo& endpointInfo(Endpoint e) {
    for (const auto& row : table())
        if (row.id == e) return row;
    return table().front();
}

CallResult callEndpoint(Endpoint e, const FieldValues& values, const CallOptions& options) {
    const EndpointInfo& row = endpointInfo(e);
    CallResult result;

    FormFields fields;
    for (std::string_view name : row.fields) {
        auto it = values.find(name);
        if (it != values.end()) addField(fields, std::string(name), it->second);
    }

    std::string path(row.path);
    if (const auto at = path.find("%s"); at != std::string::npos)
        path.replace(at, 2, escapePathSegment(options.pathArgument));

    const HostAddress host = row.authServer ? authServerHost() : requestSystemHost();
    HttpClient client;
    client.setTimeBounds(options.bounds);
    client.setCancelFlag(options.cancel);
    client.setOkBodySink(options.okBodySink);
    client.setFreshConnection(changesServerState(e));
    if (const Status connected = client.connect(host.host, host.port); !connected) {
        result.code = static_cast<int>(connected.error().value);
        return result;
    }
    if (options.correlationId) client.addHeader("Cookie", "CorrelationId=" + *options.correlationId);

    HttpResponse response = row.post ? client.postForm(path, fields) : client.get(path);
    result.status = response.status;
    result.body = std::move(response.body);
    result.bodyStreamed = response.bodyStreamed;
    result.transportError = std::move(response.transportError);
    result.code = codeForStatus(row, response.status);
    result.autoEnroll = client.autoEnrollRequested();
    result.correlationId = client.correlationIdCookie();
    return result;
}

std::string failureText(Endpoint e, int code) {
    return formatMessage(endpointInfo(e).failureMessage, {requestSystemErrorText(code)});
}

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
    shown += displayText(pending, 0);
    body.rewind();
    return displayText(shown);
}

void reportFailure(Interaction& ui, Endpoint e, const CallResult& result) {
    const EndpointInfo& row = endpointInfo(e);
    if (row.post && row.showsBody && result.body && result.body->length() > 0) {
        // The server's own words, read as UTF-8 (malformed bytes replaced).
        errorBox(ui, serverText(*result.body));
        return;
    }
    if (row.failureMessage.empty()) return;
    errorBox(ui, failureText(e, result.code));
}

}  // namespace quorvex
