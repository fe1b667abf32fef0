#pragma once
#include <string>

namespace quorvex {

// Why a call got no HTTP status, as precisely as the transport can tell.
enum class TransportFailureKind {
    None,
    // No connection could be made: the request never reached the server.
    NoHost,                // no host or port to call
    TransportUnavailable,  // libcurl could not be loaded
    TrustUnreadable,       // the added trust anchors cannot be read
    HostNotFound,          // the server's name does not resolve
    ProxyNotFound,         // the proxy's name does not resolve
    ConnectionRefused,     // the server refused the connection
    HostUnreachable,       // no route to the server
    ProxyUnreachable,      // the proxy refused or could not be reached
    ConnectTimeout,        // connection and handshake did not finish in time
    TlsUntrusted,          // no trusted root vouches for the server's certificate
    TlsNameMismatch,       // the certificate names another host
    TlsExpired,            // the certificate's validity has ended
    TlsNotYetValid,        // the certificate's validity has not begun
    TlsNoCommonProtocol,   // no common TLS version or cipher suite
    TlsOther,              // another handshake failure
    ProxyRefused,          // the proxy answered the tunnel request with an error
    ProxyLoginRequired,    // the proxy asks for a login (407) and none was given
    ProxyLoginRejected,    // the proxy refused the login given (407 again)
    // A connection was made, but no whole answer came.
    CallTimeout,     // the whole call ran out of time
    ReceiveTimeout,  // nothing arrived for too long
    ConnectionCut,   // the connection closed before the answer
    BodyTooLarge,    // the answer is larger than the client accepts
    BodyNotStored,   // the answer could not be kept
    Cancelled,       // abandoned by the program
    Other,           // anything else libcurl reports
};

struct TransportFailure {
    TransportFailureKind kind = TransportFailureKind::None;
    std::string host;  // the server or proxy concerned
    int port = 0;
    bool atProxy = false;  // host and port are the proxy's
    int seconds = 0;       // the time bound that ran out
    int proxyStatus = 0;   // the proxy's answer to the tunnel request
    std::string subject;   // the server certificate's subject and issuer (TLS failures)
    std::string issuer;
    std::string detail;  // the lower layer's own words and code

    explicit operator bool() const { return kind != TransportFailureKind::None; }
    // True when the request could not reach the server at all.
    bool connectionNotMade() const;
};

// The reason in Russian, one sentence beginning "Причина: "; empty for None.
std::string transportReasonText(const TransportFailure& failure);

}  // namespace quorvex
