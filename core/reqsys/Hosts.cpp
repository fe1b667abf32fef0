/*
 * Turns "host", "host:port" or "[v6]:port" text into a HostAddress, and picks the two server
 * addresses from environment variables, falling back to build constants.
 */
#include "reqsys/Hosts.h"

#include <cstdlib>

namespace quorvex {
namespace {

// An unset or empty variable falls back to the build constant.
HostAddress fromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return parseHostAddress(value && *value ? value : fallback);
}

}  // namespace

HostAddress parseHostAddress(const std::string& text) {
    HostAddress a;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        // Without a closing bracket, everything after "[" is taken as the host.
        a.host = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':')
            portText = text.substr(close + 2);
    } else {
        const auto colon = text.find(':');
        // More than one colon is a bare IPv6 address without a port.
        if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
            // For example "example.org:8443" gives host "example.org" and port 8443.
            a.host = text.substr(0, colon);
            portText = text.substr(colon + 1);
        } else {
            a.host = text;
        }
    }
    // An absent port keeps the default 443.
    if (!portText.empty()) {
        char* end = nullptr;
        const long port = std::strtol(portText.c_str(), &end, 10);
        // Trailing characters or a value outside 1..65535 give port 0, not 443; "h:99999" yields
        // 0.
        a.port = (end && *end == '\0' && port > 0 && port <= 65535) ? static_cast<int>(port) : 0;
    }
    return a;
}

HostAddress requestSystemHost() {
    return fromEnvironment("QUORVEX_REQUEST_SYSTEM", QUORVEX_DEFAULT_REQUEST_SYSTEM_HOST);
}

HostAddress authServerHost() {
    return fromEnvironment("QUORVEX_AUTH_SERVER", QUORVEX_DEFAULT_AUTH_SERVER_HOST);
}

}  // namespace quorvex
