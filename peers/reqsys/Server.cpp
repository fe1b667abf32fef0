/*
 * Runs two HTTPS listeners, one for the /a/ request-system endpoints and one for the /login/
 * endpoints, and sends every request through serve. serve takes any injected fault for the
 * endpoint and checks the pass-through header, body size, form encoding and correlation cookie. It
 * then drops the connection, answers with the fault's reply or the refusal, or hands a Call to
 * Service::handle, and each request that reaches serve adds one line to requests.log. stop and
 * delay share stopMutex_ and stopSignal_, so injected delays end as soon as the server stops.
 */
#include "Server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>

#include "Log.h"
#include "common/Hex.h"

namespace quorvex::reqsys {

namespace {

// Upper bound on a request body, used both as the library's payload limit and by the manual reader
// in route: 64 MiB.
constexpr size_t kMaxBody = 64 * 1024 * 1024;
// Number of bytes of each field value kept in the request log before logSafe cuts it.
constexpr size_t kLoggedValue = 4096;

// '+' becomes a space and %XX becomes a byte, so "a%20b+c" gives "a b c"; a truncated or non-hex
// escape such as "%4" or "%zz" makes the whole text invalid.
std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%') {
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hexDigitValue(s[i + 1]), lo = hexDigitValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The CorrelationId of the Cookie headers; an empty optional inside when the
// cookie is given more than once.
std::optional<std::optional<std::string>> correlationCookie(const httplib::Request& req, bool& repeated) {
    // Walks every Cookie header and each ';'-separated part after stripping leading spaces. Each
    // CorrelationId= part overwrites the previous one, so the last value is returned and repeated
    // is set when more than one appears. With no such cookie the outer optional is empty.
    repeated = false;
    std::optional<std::string> found;
    auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        std::string_view v = it->second;
        while (!v.empty()) {
            size_t semi = v.find(';');
            std::string_view part = v.substr(0, semi);
            v = semi == std::string_view::npos ? std::string_view() : v.substr(semi + 1);
            while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
            if (part.rfind("CorrelationId=", 0) == 0) {
                if (found) repeated = true;
                // 14 is the length of the "CorrelationId=" prefix matched above.
                found = std::string(part.substr(14));
            }
        }
    }
    return found ? std::optional<std::optional<std::string>>(found) : std::nullopt;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, std::string>>> parseFormBody(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    // An empty body is a valid form with no fields; any other body must consist of name=value
    // pairs.
    if (body.empty()) return fields;
    size_t pos = 0;
    // The <= lets the loop revisit the end after a trailing '&', where the resulting empty pair is
    // refused.
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        std::string_view pair =
            body.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        size_t eq = pair.find('=');
        // Each pair needs '=' after a non-empty name. An empty value is allowed, so "a=" passes,
        // but "=1", "a", "a&&b=1" and a trailing '&' all reject the body. Example: "x=1&y=a%2Bb"
        // gives (x, 1) and (y, a+b).
        if (pair.empty() || eq == std::string_view::npos || eq == 0) return std::nullopt;
        auto name = percentDecode(pair.substr(0, eq));
        auto value = percentDecode(pair.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
    }
    return fields;
}

// Keeps a reference to the state directory, which must outlive the server; the service and the
// fault store are both built on it.
Server::Server(const StateDir& state, Options options)
    : state_(state), options_(std::move(options)), service_(state), faults_(state) {}

// Stopping here joins the listener threads before the servers and service they use are destroyed.
Server::~Server() {
    stop();
}

void Server::route(httplib::Server& server, bool post, const std::string& pattern,
                   const std::string& endpoint) {
    if (!post) {
        // GET routes carry no body, so serve gets an empty one marked complete.
        server.Get(pattern, [this, endpoint](const httplib::Request& req, httplib::Response& res) {
            serve(req, res, endpoint, std::string_view(), true);
        });
        return;
    }
    // The body is read here rather than by the library, which would refuse
    // form bodies beyond a few kilobytes; values of any length must arrive.
    server.Post(pattern, [this, endpoint](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        std::string body;
        // Returning false stops the reading once the total would pass kMaxBody; complete is then
        // false and serve answers 413.
        bool complete = reader([&](const char* data, size_t length) {
            if (body.size() + length > kMaxBody) return false;
            body.append(data, length);
            return true;
        });
        serve(req, res, endpoint, body, complete);
    });
}

bool Server::start(std::string* error) {
    std::string cert = state_.path("tls-server.pem"), key = state_.path("tls-server.key");
    // Both listeners share one certificate and key from the state directory, and is_valid is false
    // when either cannot be loaded.
    requestSystem_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    authServer_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    if (!requestSystem_->is_valid() || !authServer_->is_valid()) {
        if (error) *error = "cannot set up TLS with " + cert;
        return false;
    }
    for (auto* s : {requestSystem_.get(), authServer_.get()}) {
        s->set_payload_max_length(kMaxBody);
        s->set_read_timeout(30, 0);
        s->set_write_timeout(30, 0);
        // Headers and body leave in separate writes: without this, Nagle's
        // algorithm holds the body back until the client's delayed ACK (~40 ms).
        s->set_tcp_nodelay(true);
        // Connections kept open across calls as a production front end keeps
        // them (cpp-httplib's own default closes one after 5 requests or 5
        // idle seconds, shorter than the issue wait's interval). Every kept
        // connection holds a worker, hence the larger pool.
        s->set_keep_alive_max_count(1000);
        s->set_keep_alive_timeout(30);
        // Each listener gets its own pool of 32 worker threads.
        s->new_task_queue = [] { return new httplib::ThreadPool(32); };
    }

    // Each pattern equals its endpoint name except the certificate page, whose regex captures the
    // login id that serve passes on as the path argument.
    route(*requestSystem_, false, "/a/get_version", "/a/get_version");
    for (const char* e : {"/a/get_subject", "/a/get_pincode", "/a/set_request", "/a/check-autoenroll",
                          "/a/get_certificate", "/a/set_certificate", "/a/cert_verify",
                          "/a/get_document_hash", "/a/set_document_sign", "/a/kill_marker"})
        route(*requestSystem_, true, e, e);
    for (const char* e : {"/login/request", "/login/ComputeHashForSignature", "/login/VerifySignature",
                          "/login/Users", "/login/Authorize"})
        route(*authServer_, true, e, e);
    route(*authServer_, false, "/login/certificate/(.*)", "/login/certificate");

    // With port 0 the system picks a port, which bind_to_any_port returns; a fixed port is
    // returned as is when binding succeeds and -1 otherwise.
    auto bind = [&](httplib::Server& s, int port) {
        if (port == 0) return s.bind_to_any_port(options_.host);
        return s.bind_to_port(options_.host, port) ? port : -1;
    };
    requestSystemPort_ = bind(*requestSystem_, options_.requestSystemPort);
    authServerPort_ = bind(*authServer_, options_.authServerPort);
    // The threads start only after both binds succeed, so a failed start leaves no thread for stop
    // to join.
    if (requestSystemPort_ <= 0 || authServerPort_ <= 0) {
        if (error) *error = "cannot listen on " + options_.host;
        return false;
    }
    // listen_after_bind blocks until the server stops, so each listener needs a thread of its own.
    requestSystemThread_ = std::thread([this] { requestSystem_->listen_after_bind(); });
    authServerThread_ = std::thread([this] { authServer_->listen_after_bind(); });
    return true;
}

void Server::stop() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        // Setting the flag under the mutex before notifying makes sure that a delay about to wait
        // sees it instead of sleeping its full time. The flag is never reset, so after stop every
        // delay returns at once.
        stopping_ = true;
    }
    stopSignal_.notify_all();
    // Stopping the servers makes listen_after_bind return, which lets the joins below finish.
    if (requestSystem_) requestSystem_->stop();
    if (authServer_) authServer_->stop();
    if (requestSystemThread_.joinable()) requestSystemThread_.join();
    if (authServerThread_.joinable()) authServerThread_.join();
}

void Server::delay(int milliseconds) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    // The predicate covers spurious wake-ups and returns at once if stopping_ is already set.
    stopSignal_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
}

void Server::serve(const httplib::Request& req, httplib::Response& res, const std::string& endpoint,
                   std::string_view body, bool bodyComplete) {
    // Sequence numbers count calls across both listeners and tag each log line.
    unsigned long long seq = ++sequence_;
    Call call;
    call.method = req.method;
    call.endpoint = endpoint;
    // Only the certificate page carries an argument in its path: the regex group after
    // /login/certificate/.
    if (endpoint == "/login/certificate" && req.matches.size() > 1) call.pathArgument = req.matches[1].str();

    std::optional<Fault> fault = faults_.take(endpoint);
    // An injected delay runs before any check, so requests that will be refused are held back too.
    if (fault && fault->delayMs > 0) delay(fault->delayMs);

    std::optional<Reply> refusal;
    // The first failed check sets the refusal and later checks leave it alone. The order is:
    // missing X-Mutual-Passthru header (400), oversized body (413), non-form Content-Type or
    // malformed form (400), then a repeated correlation cookie (400).
    if (req.get_header_value("X-Mutual-Passthru") != "enable") {
        refusal = Reply{400, "Не передан заголовок X-Mutual-Passthru"};
    }
    if (!bodyComplete && !refusal) refusal = Reply{413, "Слишком большой запрос"};
    if (req.method == "POST" && !refusal) {
        std::string type = req.get_header_value("Content-Type");
        // The type only has to start with the form media type, so parameters such as ";
        // charset=utf-8" after it are accepted.
        if (type.rfind("application/x-www-form-urlencoded", 0) != 0) {
            refusal = Reply{400, "Ожидается тело формы application/x-www-form-urlencoded"};
        } else if (auto fields = parseFormBody(body)) {
            call.fields = std::move(*fields);
        } else {
            refusal = Reply{400, "Тело формы повреждено"};
        }
    }
    bool repeatedCookie = false;
    if (auto cookie = correlationCookie(req, repeatedCookie)) call.correlationCookie = *cookie;
    if (repeatedCookie && !refusal) refusal = Reply{400, "Идентификатор корреляции передан повторно"};
    if (fault) call.omit = fault->omit;

    // The request log: every field by name and (escaped, bounded) value.
    std::string entry = std::to_string(seq) + "\t" + req.method + "\t" + endpoint;
    // Field names are cut to 64 bytes and escaped, and values go through logSafe with the
    // 4096-byte limit, so one log line stays bounded per field.
    std::string fieldsText;
    for (const auto& [name, value] : call.fields)
        fieldsText += "\tf:" + escapeValue(name.substr(0, 64)) + "=" + logSafe(value, kLoggedValue);
    if (!call.pathArgument.empty()) fieldsText += "\tpath:" + logSafe(call.pathArgument, 256);
    auto cookies = req.headers.equal_range("Cookie");
    for (auto it = cookies.first; it != cookies.second; ++it)
        fieldsText += "\tcookie:" + logSafe(it->second, 256);

    // The log line for a dropped request reads drop in place of a status.
    if (fault && fault->drop) {
        // Close the connection under the request: the client gets no answer at all.
        if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
        state_.appendLine("requests.log", entry + "\tdrop" + fieldsText);
        log(req.method + " " + endpoint + " -> connection dropped (injected)");
        res.status = 500;
        return;
    }

    Reply reply;
    // A fault with its own answer overrides both a refusal and the service; its status defaults to
    // 200 and its body to empty.
    if (fault && fault->replacesAnswer()) {
        reply.status = fault->status.value_or(200);
        reply.body = fault->body.value_or("");
    } else if (refusal) {
        reply = *refusal;
    } else {
        try {
            reply = service_.handle(call);
        } catch (const std::exception& e) {
            log(std::string("internal error: ") + logSafe(e.what()));
            reply = Reply{500, "Внутренняя ошибка системы заявок"};
        }
    }
    // Fault headers and truncation apply to every reply, refusals and fault answers included;
    // truncating to 10 keeps the first 10 bytes of a longer body.
    if (fault) {
        for (const auto& h : fault->headers) reply.headers.push_back(h);
        if (fault->truncate && reply.body.size() > *fault->truncate) reply.body.resize(*fault->truncate);
    }

    state_.appendLine("requests.log", entry + "\t" + std::to_string(reply.status) + fieldsText);
    // For replies other than 200, up to 200 bytes of the body are logged as well.
    log(req.method + " " + endpoint + " -> " + std::to_string(reply.status) +
        (reply.status != 200 ? " " + logSafe(reply.body, 200) : std::string()));

    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    // An empty body is never set, so such a reply carries no content type.
    if (!reply.body.empty()) res.set_content(reply.body, reply.contentType);
}

}  // namespace quorvex::reqsys
