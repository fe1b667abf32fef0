#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Result.h"
#include "common/VariableBuffer.h"
#include "reqsys/ProxySettings.h"
#include "reqsys/TransportFailure.h"

namespace quorvex {

// One form field or header: a name and a value that may be absent.
struct pairValue {
    std::string name;
    std::optional<std::string> value;
};
using FormFields = std::vector<std::shared_ptr<pairValue>>;

// Adds a field; an empty or absent value is left out, as the servers expect.
void addField(FormFields& fields, std::string name, std::optional<std::string> value);

// The form body: name=value pairs joined by "&", values percent-encoded byte
// by byte (unreserved characters kept, everything else %XX upper case).
std::string encodeForm(const FormFields& fields);

struct HttpResponse {
    int status = -1;                         // HTTP status, -1 when none was obtained
    std::unique_ptr<ASVariableBuffer> body;  // null when no body bytes were read
    bool bodyStreamed = false;               // the body of a 200 went to the body sink instead
    TransportFailure failure;                // why no status came
    std::string transportError;              // the same as a person reads it ("Причина: ...")
};

// How the client reaches the network.
enum class ProxyMode {
    // The user's proxy settings per URL, through libproxy: the environment,
    // the desktop's manual settings with their exceptions, a PAC file, WPAD
    // discovery, or none. When discovery fails, the client goes direct for the
    // rest of its life.
    UserSettings,
    Direct,  // never a proxy
};

// How long one call may take. A call that runs out fails like a dropped connection.
struct HttpTimeBounds {
    std::chrono::milliseconds connect{30000};  // TCP connection plus TLS handshake
    std::chrono::milliseconds total{120000};   // the whole call, whatever the server does
    std::chrono::milliseconds receive{90000};  // nothing received for this long
};

// The largest response body a call accepts; a longer one fails the call.
inline constexpr std::int64_t kMaxResponseBody = ASVariableBuffer::kMaxLength;

// One HTTPS request (GET or form POST) to one host. TLS 1.2 or newer with
// forward-secret key exchange only; server certificates are always verified
// (system trust plus QUORVEX_TLS_CA_FILE); no client certificate is offered;
// no redirects are followed; every call is bounded in time and body size.
class HttpClient {
public:
    explicit HttpClient(ProxyMode mode = ProxyMode::UserSettings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Records the host and port; no traffic happens here. Without a usable
    // host and port there is no connection: RequestSystemError 4.
    Status connect(const std::string& host, int port);
    void addHeader(const std::string& name, const std::string& value);

    // GET returns a body only for status 200; POST returns whatever body came.
    [[nodiscard]] HttpResponse get(const std::string& path);
    [[nodiscard]] HttpResponse postForm(const std::string& path, const FormFields& fields);

    // The request headers sent by the last call, in order (for tests and diagnostics).
    const std::vector<pairValue>& sentHeaders() const { return sentHeaders_; }
    const std::vector<pairValue>& responseHeaders() const { return responseHeaders_; }

    // Some response header "X-Autoenroll" has the value "yes" (any case).
    bool autoEnrollRequested() const;
    // The value of the "CorrelationId" cookie set by the last response.
    std::optional<std::string> correlationIdCookie() const;

    // Takes the body of a 200 answer as it arrives instead of buffering it;
    // returning false refuses the rest: the transfer ends there and the call
    // returns the 200 with bodyStreamed set, for the reader to say why.
    using BodySink = std::function<bool(const char* data, std::size_t n)>;
    void setOkBodySink(BodySink sink) { okBodySink_ = std::move(sink); }

    // A flag another thread may set to abandon the transfer in flight (status -1).
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

    // Abandons every transfer in flight and every later one, in any client:
    // the user chose to quit while a call was under way, and the program
    // should not stay on, unseen, until the server answers.
    static void abandonAllCalls();
    static bool allCallsAbandoned();

    // The time bounds of the following calls; tests shorten them.
    void setTimeBounds(const HttpTimeBounds& bounds) { bounds_ = bounds; }
    // Sends the next calls over a new connection. libcurl re-sends a request
    // whose kept connection closed before any answer came; a call that
    // changes something on the server must not go out twice, so it never
    // rides on a kept connection.
    void setFreshConnection(bool fresh) { freshConnection_ = fresh; }

    // Whether the last call went over a connection an earlier call had opened.
    bool reusedConnection() const { return reusedConnection_; }
    // The proxy the last call went through; a direct route when none.
    const ProxyRoute& lastRoute() const { return lastRoute_; }

private:
    HttpResponse perform(const std::string& path, bool post, const std::string* body);
    HttpResponse performVia(const std::string& url, bool post, const std::string* body,
                            const ProxyRoute& route);

    ProxyMode mode_;
    bool discoveryOn_ = true;  // switched off the first time the user's settings give no answer
    ProxyRoute lastRoute_;
    std::string host_;
    int port_ = 443;
    bool connected_ = false;
    std::vector<pairValue> requestHeaders_;
    std::vector<pairValue> sentHeaders_;
    std::vector<pairValue> responseHeaders_;
    HttpTimeBounds bounds_;
    const std::atomic<bool>* cancel_ = nullptr;
    BodySink okBodySink_;
    bool reusedConnection_ = false;
    bool freshConnection_ = false;
};

}  // namespace quorvex
