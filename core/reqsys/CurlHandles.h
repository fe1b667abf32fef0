#pragma once
#include "reqsys/CurlLibrary.h"

namespace quorvex {

// libcurl easy handles kept for the life of the process, so consecutive calls
// reuse their live connections, TLS sessions and name look-ups. A lease
// takes a handle (reset to default options) for one thread and gives it back
// when it ends; a handle never serves two threads at once. Without libcurl
// (it could not be loaded) a lease holds no handle.
class CurlHandleLease {
public:
    // `trustGeneration`: the trust store the call uses (TrustStore). Kept
    // handles of another generation are closed with their connections, which
    // were verified against other anchors.
    explicit CurlHandleLease(int trustGeneration);
    ~CurlHandleLease();
    CurlHandleLease(const CurlHandleLease&) = delete;
    CurlHandleLease& operator=(const CurlHandleLease&) = delete;

    CURL* get() const { return handle_; }

    // libcurl's built-in CA bundle and folder, read once (either may be null).
    static const char* defaultBundle();
    static const char* defaultFolder();

private:
    CURL* handle_;
};

// Closes the kept handles and with them their idle connections (handles in
// use are kept). For a caller about to stop a server it talks to: a server
// may wait for its idle connections before it ends.
void closeKeptConnections();

}  // namespace quorvex
