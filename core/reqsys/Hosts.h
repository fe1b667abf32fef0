#pragma once
#include <string>

namespace quorvex {

struct HostAddress {
    std::string host;
    int port = 443;
};

// The request system ("/a/...") and the authorization server ("/login/...").
// Build constants; QUORVEX_REQUEST_SYSTEM and QUORVEX_AUTH_SERVER (host[:port])
// override them for tests and the demo.
HostAddress requestSystemHost();
HostAddress authServerHost();

// Parses "host", "host:port" or "[v6]:port"; port 443 when absent.
HostAddress parseHostAddress(const std::string& text);

}  // namespace quorvex
