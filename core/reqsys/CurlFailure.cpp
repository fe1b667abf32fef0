/*
 * Turns a failed libcurl transfer into a TransportFailure: its kind, host, port and detail. While
 * a TlsPeerRecording scope is alive, its view is this thread's current view. recordPeersOf
 * installs recordPeer as a store's verify callback, and that callback fills the view with the leaf
 * certificate's names and the first verification error, leaving OpenSSL's verdict unchanged.
 * describeCurlFailure then weighs the proxy's CONNECT status, the curl code, the error text, the
 * handle's timings and that view to choose the kind. The recording scope must span the transfer,
 * and the view must outlive the scope.
 */
#include "reqsys/CurlFailure.h"

#include <openssl/x509.h>

#include <cerrno>
#include <cstring>

#include "common/OpenSslPtr.h"

namespace quorvex {
namespace {

// Thread-local, so concurrent transfers on different threads record into separate views. When it
// is nullptr no scope is active, and recordPeer only passes `ok` through.
thread_local TlsPeerView* currentView = nullptr;

// Prints the name in RFC 2253 form with MSB escaping cleared, so bytes above 0x7F are not escaped.
// A null name or a failed print gives an empty string.
std::string nameText(const X509_NAME* name) {
    if (!name) return {};
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// Returns `ok` unchanged. Only the first certificate seen while `seen` is false is named, and only
// the first error is kept: verifyError starts at 0, which is X509_V_OK.
int recordPeer(int ok, X509_STORE_CTX* ctx) {
    TlsPeerView* view = currentView;
    if (!view) return ok;
    if (!view->seen) {
        if (const X509* leaf = X509_STORE_CTX_get0_cert(ctx)) {
            view->subject = nameText(X509_get_subject_name(leaf));
            view->issuer = nameText(X509_get_issuer_name(leaf));
            view->seen = true;
        }
    }
    if (!ok && view->verifyError == X509_V_OK) view->verifyError = X509_STORE_CTX_get_error(ctx);
    return ok;
}

bool contains(const char* text, const char* part) {
    return text && std::strstr(text, part) != nullptr;
}

// Rounds up to whole seconds: 1500 ms gives 2, 1000 ms gives 1, 1 ms gives 1, and 0 ms gives 0.
int roundedSeconds(std::chrono::milliseconds bound) {
    return static_cast<int>((bound.count() + 999) / 1000);
}

// These errors mean the chain did not reach a trusted anchor, and all of them are reported as
// TlsUntrusted.
bool untrustedChain(int error) {
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Saves the previous view so nested scopes restore it in reverse order when they end.
TlsPeerRecording::TlsPeerRecording(TlsPeerView& view) : previous_(currentView) {
    currentView = &view;
}

TlsPeerRecording::~TlsPeerRecording() {
    currentView = previous_;
}

// Replaces whatever verify callback the store had before.
void recordPeersOf(X509_STORE* store) {
    X509_STORE_set_verify_cb(store, recordPeer);
}

TransportFailure describeCurlFailure(CURL* handle, CURLcode code, const char* errorText,
                                     const TransferContext& context, const TlsPeerView& peer) {
    using K = TransportFailureKind;
    const CurlLibrary& curl = *curlLibrary();
    TransportFailure f;
    f.host = context.host;
    f.port = context.port;
    // libcurl's own error buffer is preferred; when it is null or empty, the generic text for the
    // code is used instead.
    f.detail = "libcurl " + std::to_string(static_cast<int>(code)) + ": " +
               (errorText && *errorText ? errorText : curl.easy_strerror(code));
    // The failure happened at the proxy, so host and port are rewritten to the proxy's.
    auto atProxy = [&](K kind) {
        f.kind = kind;
        f.host = context.proxyHost;
        f.port = context.proxyPort;
        f.atProxy = true;
    };

    // The proxy's answer to the tunnel request comes first: whatever libcurl
    // made of it, the server was never reached.
    long connectCode = 0;
    curl.easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // This applies only when a proxy is configured. A CONNECT answer of 403, for example, gives
    // ProxyRefused with proxyStatus 403, whatever `code` says.
    if (!context.proxyHost.empty() && connectCode >= 300) {
        // For 407, whether credentials were sent decides between "rejected" and "required".
        if (connectCode == 407) {
            atProxy(context.proxyLoginGiven ? K::ProxyLoginRejected : K::ProxyLoginRequired);
        } else {
            atProxy(K::ProxyRefused);
            f.proxyStatus = static_cast<int>(connectCode);
        }
        return f;
    }

    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            f.kind = K::HostNotFound;
            break;
        case CURLE_COULDNT_RESOLVE_PROXY:
            atProxy(K::ProxyNotFound);
            break;
        case CURLE_COULDNT_CONNECT: {
            // Behind a proxy, a failed connect is the proxy's failure.
            if (!context.proxyHost.empty()) {
                atProxy(K::ProxyUnreachable);
                break;
            }
            long osError = 0;
            curl.easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
            // ECONNREFUSED means the host answered with a refusal; any other OS error reads as
            // unreachable.
            f.kind = osError == ECONNREFUSED ? K::ConnectionRefused : K::HostUnreachable;
            break;
        }
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t handshakeDone = 0;
            curl.easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &handshakeDone);
            // A zero app-connect time means the TLS handshake never finished, so the timeout
            // struck while connecting and connectBound is reported.
            if (handshakeDone == 0) {
                f.kind = K::ConnectTimeout;
                f.seconds = roundedSeconds(context.connectBound);
                if (!context.proxyHost.empty()) {
                    curl_off_t proxyConnected = 0;
                    curl.easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &proxyConnected);
                    // A zero connect time behind a proxy means even the proxy was never reached.
                    if (proxyConnected == 0) atProxy(K::ConnectTimeout);
                }
            } else if (contains(errorText, "too slow")) {
                f.kind = K::ReceiveTimeout;
                f.seconds = roundedSeconds(context.receiveBound);
            } else {
                f.kind = K::CallTimeout;
                f.seconds = roundedSeconds(context.totalBound);
            }
            break;
        }
        case CURLE_PEER_FAILED_VERIFICATION:
            f.subject = peer.subject;
            f.issuer = peer.issuer;
            if (peer.verifyError == X509_V_OK) {
                // The chain verified: what failed is the name check.
                f.kind = K::TlsNameMismatch;
            } else if (peer.verifyError == X509_V_ERR_CERT_HAS_EXPIRED) {
                f.kind = K::TlsExpired;
            } else if (peer.verifyError == X509_V_ERR_CERT_NOT_YET_VALID) {
                f.kind = K::TlsNotYetValid;
            } else if (untrustedChain(peer.verifyError)) {
                f.kind = K::TlsUntrusted;
            } else {
                f.kind = K::TlsOther;
                // OpenSSL's text for the error replaces the libcurl detail.
                f.detail = X509_verify_cert_error_string(peer.verifyError);
            }
            break;
        case CURLE_SSL_CONNECT_ERROR:
            // Handshake texts are matched by substring, and any that names a protocol or cipher
            // disagreement becomes TlsNoCommonProtocol.
            if (contains(errorText, "protocol version") || contains(errorText, "unsupported protocol") ||
                contains(errorText, "no protocols available") || contains(errorText, "handshake failure") ||
                contains(errorText, "no shared cipher") || contains(errorText, "no cipher"))
                f.kind = K::TlsNoCommonProtocol;
            else
                f.kind = K::TlsOther;
            break;
        case CURLE_SSL_CACERT_BADFILE:
            f.kind = K::TrustUnreadable;
            break;
        // These codes all mean the connection broke after it was made.
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            f.kind = K::ConnectionCut;
            break;
        case CURLE_ABORTED_BY_CALLBACK:
            f.kind = K::Cancelled;
            break;
        default:
            f.kind = K::Other;
            break;
    }
    return f;
}

}  // namespace quorvex
