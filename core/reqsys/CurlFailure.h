#pragma once
#include <openssl/types.h>

#include <chrono>
#include <string>

#include "reqsys/CurlLibrary.h"
#include "reqsys/TransportFailure.h"

namespace quorvex {

// What the TLS verification saw of the server's certificate during one
// transfer on this thread: its names, and the first verification error.
struct TlsPeerView {
    bool seen = false;
    int verifyError = 0;  // X509_V_OK when the chain verified
    std::string subject;
    std::string issuer;
};

// Records into `view` what the verification of the transfers on this thread
// sees, for the scope's life.
class TlsPeerRecording {
public:
    explicit TlsPeerRecording(TlsPeerView& view);
    ~TlsPeerRecording();
    TlsPeerRecording(const TlsPeerRecording&) = delete;
    TlsPeerRecording& operator=(const TlsPeerRecording&) = delete;

private:
    TlsPeerView* previous_;
};

// Makes the verification of `store` report to the recording of the thread
// that verifies (the outcome is left as OpenSSL decides it).
void recordPeersOf(X509_STORE* store);

// What one transfer was: where it went and how long it could take.
struct TransferContext {
    std::string host;  // the server
    int port = 0;
    std::string proxyHost;  // empty: direct
    int proxyPort = 0;
    bool proxyLoginGiven = false;  // a user name and password went to the proxy
    std::chrono::milliseconds connectBound{0};
    std::chrono::milliseconds totalBound{0};
    std::chrono::milliseconds receiveBound{0};
};

// The reason of a failed transfer, from libcurl's code, its error text, what
// the handle recorded and what the TLS verification saw.
TransportFailure describeCurlFailure(CURL* handle, CURLcode code, const char* errorText,
                                     const TransferContext& context, const TlsPeerView& peer);

}  // namespace quorvex
