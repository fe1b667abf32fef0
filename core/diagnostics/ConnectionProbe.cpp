/*
 * Sends one bounded HTTP GET through libcurl to a host and port and records whether a status came
 * back, for the diagnostics report. The request uses the same proxy route, proxy login and extra
 * trust anchors as request-system calls, so a probe judges a server the way a real call would. The
 * write callback aborts the transfer at the first body bytes; a flag it sets lets probeConnection
 * tell that deliberate abort from a real write failure. When no status arrives,
 * describeCurlFailure turns the curl code, error buffer, timeouts and recorded TLS peer into a
 * TransportFailure for the report.
 */
#include "diagnostics/ConnectionProbe.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "reqsys/CurlFailure.h"
#include "reqsys/CurlLibrary.h"
#include "reqsys/ProxyLogin.h"
#include "reqsys/ProxySettings.h"
#include "reqsys/TrustStore.h"

namespace quorvex {
namespace {

// Trust the anchors of QUORVEX_TLS_CA_FILE besides the system's, as the
// request-system transport does, so probes judge the same servers alike.
CURLcode addExtraTrust(CURL*, void* sslctx, void*) {
    X509_STORE* store = curlLibrary()->SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx));
    recordPeersOf(store);
    const char* file = std::getenv("QUORVEX_TLS_CA_FILE");
    if (!file || !*file) return CURLE_OK;
    // A file that cannot be read fails the handshake with CURLE_SSL_CACERT_BADFILE instead of
    // silently dropping the extra anchors.
    const bool read = addPemFile(store, file);
    ERR_clear_error();
    return read ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The probe needs only the status line: the first body bytes end the transfer.
size_t stopAtBody(char*, size_t, size_t, void* user) {
    *static_cast<bool*>(user) = true;
    // Returning fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR; the flag set
    // just before marks that abort as deliberate.
    return 0;
}

size_t ignoreHeader(char*, size_t size, size_t count, void*) {
    // Accepts every header byte so libcurl continues; the status comes from
    // CURLINFO_RESPONSE_CODE.
    return size * count;
}

}  // namespace

probeResult probeConnection(const ProbeTarget& target, long receiveTimeoutSeconds) {
    probeResult result;
    // An empty host or a port outside 1–65535 is reported as a malformed URL without touching
    // libcurl.
    if (target.host.empty() || target.port <= 0 || target.port > 65535) {
        result.connectError = CURLE_URL_MALFORMAT;
        result.failure.kind = TransportFailureKind::NoHost;
        return result;
    }
    const CurlLibrary* lib = curlLibrary();
    // curlLibrary may return null, in which case no handle is made and the failure carries
    // curlLibraryError's detail.
    CurlEasyPtr curl(lib ? lib->easy_init() : nullptr);
    if (!curl) {
        result.connectError = CURLE_FAILED_INIT;
        result.failure = {.kind = TransportFailureKind::TransportUnavailable, .detail = curlLibraryError()};
        return result;
    }
    result.connected = true;

    const bool v6 = target.host.find(':') != std::string::npos;
    const std::string url = std::string(target.tls ? "https://" : "http://") +
                            (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.port) +
                            target.path;
    // An empty "Accept:" removes libcurl's default Accept header.
    curl_slist* raw = lib->slist_append(nullptr, "Accept:");
    if (target.passThrough) raw = lib->slist_append(raw, "X-Mutual-Passthru: enable");
    CurlListPtr headers(raw);

    bool bodyStarted = false;
    CURL* c = curl.get();
    lib->easy_setopt(c, CURLOPT_URL, url.c_str());
    lib->easy_setopt(c, CURLOPT_HTTPGET, 1L);
    lib->easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    lib->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    lib->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    lib->easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, addExtraTrust);
    lib->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Together with LOW_SPEED_TIME, this aborts a transfer that moves under 1 byte per second for
    // receiveTimeoutSeconds.
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, receiveTimeoutSeconds);
    // Bounded like every request-system call: connection and handshake, then the whole probe.
    lib->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, std::min(30L, receiveTimeoutSeconds));
    lib->easy_setopt(c, CURLOPT_TIMEOUT, std::max(120L, receiveTimeoutSeconds));
    lib->easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    lib->easy_setopt(c, CURLOPT_HEADERFUNCTION, ignoreHeader);
    lib->easy_setopt(c, CURLOPT_WRITEFUNCTION, stopAtBody);
    lib->easy_setopt(c, CURLOPT_WRITEDATA, &bodyStarted);
    // The same route a call would take, set explicitly so libcurl's own
    // reading of the environment never contradicts it.
    ProxyRoute route;
    // A direct probe keeps the default route, whose empty URL set as CURLOPT_PROXY disables any
    // proxy, including one taken from the environment.
    if (!target.direct) route = lookUpProxy(url).routes.front();
    result.proxy = route.shown();
    lib->easy_setopt(c, CURLOPT_PROXY, route.url.c_str());
    const std::optional<ProxyLogin> login = route.direct() ? std::nullopt : currentProxyLogin();
    // Stored credentials are sent only when the proxy URL carries none of its own.
    if (login && !route.carriesLogin()) {
        lib->easy_setopt(c, CURLOPT_PROXYUSERNAME, login->user.c_str());
        lib->easy_setopt(c, CURLOPT_PROXYPASSWORD, login->password.c_str());
    } else if (!route.direct() && !route.carriesLogin()) {
        // With no login at all, empty credentials are set; combined with Negotiate below, libcurl
        // can authenticate with the current user's ticket.
        lib->easy_setopt(c, CURLOPT_PROXYUSERPWD, ":");
    }
    // Any scheme is offered when a login is available; otherwise only Negotiate.
    if (!route.direct())
        lib->easy_setopt(c, CURLOPT_PROXYAUTH,
                         login || route.carriesLogin() ? CURLAUTH_ANY : CURLAUTH_NEGOTIATE);
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    lib->easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

    TlsPeerView peer;
    CURLcode rc;
    {
        // Recording of the TLS peer is limited to the transfer itself by this scope.
        TlsPeerRecording recording(peer);
        rc = lib->easy_perform(c);
    }
    long status = 0;
    lib->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The deliberate abort at the body counts as success, but only when a status was received.
    if ((rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && bodyStarted)) && status > 0) {
        result.requested = true;
        result.status = static_cast<int>(status);
    } else {
        // The context repeats the connect, total and low-speed limits set above, so the failure
        // text names the limits actually used.
        const TransferContext context{target.host,
                                      target.port,
                                      route.host,
                                      route.port,
                                      login.has_value() || route.carriesLogin(),
                                      std::chrono::seconds(std::min(30L, receiveTimeoutSeconds)),
                                      std::chrono::seconds(std::max(120L, receiveTimeoutSeconds)),
                                      std::chrono::seconds(receiveTimeoutSeconds)};
        // A completed transfer without a status counts as a cut connection and is reported as
        // CURLE_RECV_ERROR.
        result.failure = rc == CURLE_OK ? TransportFailure{.kind = TransportFailureKind::ConnectionCut}
                                        : describeCurlFailure(c, rc, errorBuffer, context, peer);
        result.requestError = rc == CURLE_OK ? CURLE_RECV_ERROR : static_cast<int>(rc);
    }
    return result;
}

}  // namespace quorvex
