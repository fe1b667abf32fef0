#include "diagnostics/ConnectionProbe.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "reqsys/CurlLibrary.h"
#include "reqsys/TrustStore.h"

namespace quorvex {
namespace {

// Trust the anchors of QUORVEX_TLS_CA_FILE besides the system's, as the
// request-system transport does, so probes judge the same servers alike.
CURLcode addExtraTrust(CURL*, void* sslctx, void*) {
    const char* file = std::getenv("QUORVEX_TLS_CA_FILE");
    if (!file || !*file) return CURLE_OK;
    const bool read = addPemFile(curlLibrary()->SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslctx)), file);
    ERR_clear_error();
    return read ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The probe needs only the status line: the first body bytes end the transfer.
size_t stopAtBody(char*, size_t, size_t, void* user) {
    *static_cast<bool*>(user) = true;
    return 0;
}

size_t ignoreHeader(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

probeResult probeConnection(const ProbeTarget& target, long receiveTimeoutSeconds) {
    probeResult result;
    if (target.host.empty() || target.port <= 0 || target.port > 65535) {
        result.connectError = CURLE_URL_MALFORMAT;
        return result;
    }
    const CurlLibrary* lib = curlLibrary();
    CurlEasyPtr curl(lib ? lib->easy_init() : nullptr);
    if (!curl) {
        result.connectError = CURLE_FAILED_INIT;
        return result;
    }
    result.connected = true;

    const bool v6 = target.host.find(':') != std::string::npos;
    const std::string url = std::string(target.tls ? "https://" : "http://") +
                            (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.port) +
                            target.path;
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
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, receiveTimeoutSeconds);
    // Bounded like every request-system call: connection and handshake, then the whole probe.
    lib->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, std::min(30L, receiveTimeoutSeconds));
    lib->easy_setopt(c, CURLOPT_TIMEOUT, std::max(120L, receiveTimeoutSeconds));
    lib->easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    lib->easy_setopt(c, CURLOPT_HEADERFUNCTION, ignoreHeader);
    lib->easy_setopt(c, CURLOPT_WRITEFUNCTION, stopAtBody);
    lib->easy_setopt(c, CURLOPT_WRITEDATA, &bodyStarted);
    if (target.direct) lib->easy_setopt(c, CURLOPT_PROXY, "");

    const CURLcode rc = lib->easy_perform(c);
    long status = 0;
    lib->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if ((rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && bodyStarted)) && status > 0) {
        result.requested = true;
        result.status = static_cast<int>(status);
    } else {
        result.requestError = rc == CURLE_OK ? CURLE_RECV_ERROR : static_cast<int>(rc);
    }
    return result;
}

}  // namespace quorvex
