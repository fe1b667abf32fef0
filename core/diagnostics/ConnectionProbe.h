#pragma once
#include <string>

#include "reqsys/TransportFailure.h"

namespace quorvex {

// Outcome of one probe of the diagnostics report.
struct probeResult {
    bool connected = false;    // a connection to host and port could be set up
    bool requested = false;    // the request was sent and a response received
    int status = 0;            // HTTP status of the response; 0 when not requested
    int connectError = 0;      // the transport's error code when no connection could be set up
    int requestError = 0;      // the transport's error code when sending or receiving failed
    TransportFailure failure;  // why, when no status came
    std::string proxy;         // the proxy the probe went through; empty when direct
};

struct ProbeTarget {
    std::string host;
    int port = 443;
    std::string path = "/";
    bool tls = true;
    bool passThrough = false;  // send "X-Mutual-Passthru: enable"
    bool direct = false;       // ignore the user's proxy settings
};

// Sends one GET and waits for the response's status; the body is not read.
// Error codes are libcurl's (CURLcode), the counterpart of the platform's
// last error in the report's lines; `failure` says why in words.
[[nodiscard]] probeResult probeConnection(const ProbeTarget& target, long receiveTimeoutSeconds = 90);

}  // namespace quorvex
