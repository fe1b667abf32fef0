#include "reqsys/HttpClient.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/Hex.h"
#include "common/RequestSystemError.h"
#include "reqsys/CurlFailure.h"
#include "reqsys/CurlHandles.h"
#include "reqsys/CurlLibrary.h"
#include "reqsys/ProxyLogin.h"
#include "reqsys/ResponseHeaders.h"
#include "reqsys/TrustStore.h"

namespace quorvex {
namespace {

// What the transfer callbacks fill.
struct Transfer {
    std::vector<pairValue>* headers;
    std::unique_ptr<ASVariableBuffer> body;
    bool bodyFailed = false;
    bool bodyTooLarge = false;
    CURL* handle = nullptr;
    const HttpClient::BodySink* okSink = nullptr;  // takes the body of a 200 as it arrives
    enum class Route { Undecided, Buffer, Sink, Refused } route = Route::Undecided;
};

// TLS 1.2 suites with ephemeral key exchange; TLS 1.3 suites are all forward secret.
constexpr const char* kTls12Ciphers =
    "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:ECDHE+AES:!aNULL:!eNULL:!PSK:!SRP:!DSS";

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // A new status line starts a new response (after a 1xx): forget earlier headers.
    if (line.rfind("HTTP/", 0) == 0) {
        t->headers->clear();
        return size * count;
    }
    if (auto header = parseHeaderLine(line)) t->headers->push_back(std::move(*header));
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n == 0) return 0;
    if (t->route == Transfer::Route::Undecided) {
        // The status line has been read by the time the first body bytes come.
        long status = 0;
        curlLibrary()->easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
        t->route = t->okSink && *t->okSink && status == 200 ? Transfer::Route::Sink : Transfer::Route::Buffer;
    }
    if (t->route == Transfer::Route::Sink) {
        // A reader that refused the document ends the transfer at once: an
        // endless answer is not read to its end, and nothing more is kept.
        if (!(*t->okSink)(data, n)) {
            t->route = Transfer::Route::Refused;
            return 0;
        }
        return n;
    }
    if (t->route == Transfer::Route::Refused) return 0;
    if (!t->body) t->body = std::make_unique<ASVariableBuffer>();
    if (t->body->length() + static_cast<std::int64_t>(n) > kMaxResponseBody) {
        t->bodyTooLarge = true;
        return 0;
    }
    if (!t->body->append(data, static_cast<std::int64_t>(n))) {
        // A body that cannot be stored whole fails the call.
        t->bodyFailed = true;
        return 0;
    }
    return n;
}

// Gives the connection the process's shared trust store (system anchors plus
// QUORVEX_TLS_CA_FILE), loaded once instead of once per connection.
struct TlsSetup {
    X509_STORE* store;
    bool newConnection = false;  // only a new connection makes a TLS context
};

CURLcode useSharedTrust(CURL*, void* sslctx, void* user) {
    auto* setup = static_cast<TlsSetup*>(user);
    curlLibrary()->SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), setup->store);
    setup->newConnection = true;
    return CURLE_OK;
}

std::atomic<bool> everyCallAbandoned{false};

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return (cancel && cancel->load()) || everyCallAbandoned.load() ? 1 : 0;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

void addField(FormFields& fields, std::string name, std::optional<std::string> value) {
    if (!value || value->empty()) return;
    fields.push_back(std::make_shared<pairValue>(pairValue{std::move(name), std::move(value)}));
}

std::string encodeForm(const FormFields& fields) {
    std::string out;
    for (const auto& field : fields) {
        if (!field || !field->value) continue;
        if (!out.empty()) out.push_back('&');
        out += field->name;
        out.push_back('=');
        for (unsigned char c : *field->value) {
            if (isUnreserved(c)) {
                out.push_back(static_cast<char>(c));
            } else {
                out.push_back('%');
                out += hexEncode(std::string_view(reinterpret_cast<const char*>(&c), 1));
            }
        }
    }
    return out;
}

// libcurl is loaded by the first call, not here.
HttpClient::HttpClient(ProxyMode mode) : mode_(mode) {}

void HttpClient::abandonAllCalls() {
    everyCallAbandoned.store(true);
}

bool HttpClient::allCallsAbandoned() {
    return everyCallAbandoned.load();
}

HttpClient::~HttpClient() = default;

Status HttpClient::connect(const std::string& host, int port) {
    if (host.empty() || port <= 0 || port > 65535)
        return requestSystemError(RequestSystemError::ConnectionFailed);
    host_ = host;
    port_ = port;
    connected_ = true;
    return {};
}

void HttpClient::addHeader(const std::string& name, const std::string& value) {
    requestHeaders_.push_back({name, value});
}

HttpResponse HttpClient::get(const std::string& path) {
    return perform(path, false, nullptr);
}

HttpResponse HttpClient::postForm(const std::string& path, const FormFields& fields) {
    const std::string body = encodeForm(fields);
    return perform(path, true, &body);
}

namespace {

HttpResponse failed(TransportFailure failure) {
    HttpResponse response;
    response.failure = std::move(failure);
    response.transportError = transportReasonText(response.failure);
    return response;
}

// A proxy that cannot be reached at all: the next route may do better.
bool proxyNotReached(const TransportFailure& f) {
    using K = TransportFailureKind;
    return f.kind == K::ProxyNotFound || f.kind == K::ProxyUnreachable ||
           (f.kind == K::ConnectTimeout && f.atProxy);
}

bool proxyAsksLogin(const TransportFailure& f) {
    return f.kind == TransportFailureKind::ProxyLoginRequired ||
           f.kind == TransportFailureKind::ProxyLoginRejected;
}

}  // namespace

HttpResponse HttpClient::perform(const std::string& path, bool post, const std::string* body) {
    responseHeaders_.clear();
    sentHeaders_.clear();
    reusedConnection_ = false;
    lastRoute_ = {};
    if (!connected_) return failed({TransportFailureKind::NoHost});

    const bool v6 = host_.find(':') != std::string::npos;
    const std::string url =
        "https://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + path;

    std::vector<ProxyRoute> routes(1);
    if (mode_ == ProxyMode::UserSettings && discoveryOn_) {
        ProxyLookup lookup = lookUpProxy(url);
        if (lookup.failed) discoveryOn_ = false;
        routes = std::move(lookup.routes);
    }
    HttpResponse response;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const ProxyRoute& route = routes[i];
        response = performVia(url, post, body, route);
        // A proxy that asks for a login gets one, as long as the user gives one.
        while (!route.direct() && proxyAsksLogin(response.failure)) {
            const bool refused = response.failure.kind == TransportFailureKind::ProxyLoginRejected;
            if (!askProxyLogin(route.shown(), refused)) break;
            response = performVia(url, post, body, route);
        }
        if (route.direct() || !proxyNotReached(response.failure)) break;
    }
    return response;
}

HttpResponse HttpClient::performVia(const std::string& url, bool post, const std::string* body,
                                    const ProxyRoute& route) {
    HttpResponse response;
    responseHeaders_.clear();
    lastRoute_ = route;

    int trustGeneration = 0;
    const SharedX509Store trust = TrustStore::acquire(CurlHandleLease::defaultBundle(),
                                                      CurlHandleLease::defaultFolder(), &trustGeneration);
    if (!trust) {
        const char* file = std::getenv("QUORVEX_TLS_CA_FILE");
        return failed({.kind = TransportFailureKind::TrustUnreadable, .detail = file ? file : ""});
    }
    // A handle kept from earlier calls: its live connection and TLS session are reused.
    CurlHandleLease lease(trustGeneration);
    if (!lease.get())
        return failed({.kind = TransportFailureKind::TransportUnavailable, .detail = curlLibraryError()});
    const CurlLibrary& curl = *curlLibrary();

    sentHeaders_ = requestHeaders_;
    sentHeaders_.push_back({"X-Mutual-Passthru", std::string("enable")});
    if (post) sentHeaders_.push_back({"Content-Type", std::string("application/x-www-form-urlencoded")});
    curl_slist* raw = nullptr;
    for (const auto& h : sentHeaders_)
        raw = curl.slist_append(raw, (h.name + ": " + h.value.value_or("")).c_str());
    // curl's own additions that the servers do not expect.
    raw = curl.slist_append(raw, "Accept:");
    raw = curl.slist_append(raw, "Expect:");
    CurlListPtr headerList(raw);

    Transfer transfer{&responseHeaders_, nullptr};
    CURL* c = lease.get();
    transfer.handle = c;
    transfer.okSink = &okBodySink_;
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    curl.easy_setopt(c, CURLOPT_URL, url.c_str());
    curl.easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    // A call that is not a plain read never rides on a kept connection: libcurl
    // would send it again, unasked, when that connection turns out dead.
    if (freshConnection_ || post) curl.easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl.easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl.easy_setopt(c, CURLOPT_SSL_CIPHER_LIST, kTls12Ciphers);
    // libcurl loads no anchors of its own: the shared store comes in through the callback.
    curl.easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl.easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl.easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, useSharedTrust);
    TlsSetup tls{trust.get()};
    curl.easy_setopt(c, CURLOPT_SSL_CTX_DATA, &tls);
    // libcurl's own store cache would put its copy back over the shared one.
    curl.easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

    // The route is always set, so libcurl's own reading of the environment never
    // contradicts the user's settings; "" is a direct connection.
    curl.easy_setopt(c, CURLOPT_PROXY, route.url.c_str());
    const std::optional<ProxyLogin> login = route.direct() ? std::nullopt : currentProxyLogin();
    if (login && !route.carriesLogin()) {
        curl.easy_setopt(c, CURLOPT_PROXYUSERNAME, login->user.c_str());
        curl.easy_setopt(c, CURLOPT_PROXYPASSWORD, login->password.c_str());
        curl.easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    } else if (route.carriesLogin()) {
        curl.easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    } else if (!route.direct()) {
        // Without a login only the user's Kerberos ticket is offered: no prompt, no password.
        curl.easy_setopt(c, CURLOPT_PROXYUSERPWD, ":");
        curl.easy_setopt(c, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE);
    }

    // Connection and handshake, then the whole call, each bounded; and the
    // receive time-out: give up when nothing arrives for this long.
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(bounds_.connect.count()));
    curl.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(bounds_.total.count()));
    curl.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>((bounds_.receive.count() + 999) / 1000)));
    curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Always watched: the program-wide abandon applies to every call.
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel_));
    if (post) {
        curl.easy_setopt(c, CURLOPT_POST, 1L);
        curl.easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
        curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else {
        curl.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    TlsPeerView peer;
    CURLcode rc;
    {
        TlsPeerRecording recording(peer);
        rc = curl.easy_perform(c);
    }
    // The login is not left in the handle that goes back to the pool.
    if (login) {
        curl.easy_setopt(c, CURLOPT_PROXYUSERNAME, "");
        curl.easy_setopt(c, CURLOPT_PROXYPASSWORD, "");
    }
    if (transfer.route == Transfer::Route::Refused) {
        // The answer came (a 200) and its reader refused it: the reader says why.
        response.status = 200;
        response.bodyStreamed = true;
        return response;
    }
    if (rc != CURLE_OK || transfer.bodyFailed || transfer.bodyTooLarge) {
        TransferContext context{host_,
                                port_,
                                route.host,
                                route.port,
                                login.has_value() || route.carriesLogin(),
                                bounds_.connect,
                                bounds_.total,
                                bounds_.receive};
        TransportFailure failure = describeCurlFailure(c, rc, errorBuffer, context, peer);
        if (transfer.bodyFailed) failure.kind = TransportFailureKind::BodyNotStored;
        if (transfer.bodyTooLarge) failure.kind = TransportFailureKind::BodyTooLarge;
        responseHeaders_.clear();
        return failed(std::move(failure));
    }
    reusedConnection_ = !tls.newConnection;
    long status = 0;
    curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.status = status > 0 ? static_cast<int>(status) : -1;
    if (response.status == -1) {
        return failed({.kind = TransportFailureKind::ConnectionCut});
    }
    response.bodyStreamed = transfer.route == Transfer::Route::Sink;
    if (post || response.status == 200) response.body = std::move(transfer.body);
    return response;
}

bool HttpClient::autoEnrollRequested() const {
    return quorvex::autoEnrollRequested(responseHeaders_);
}

std::optional<std::string> HttpClient::correlationIdCookie() const {
    return quorvex::correlationIdCookie(responseHeaders_);
}

}  // namespace quorvex
