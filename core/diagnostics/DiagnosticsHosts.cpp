/*
 * Gives the host and port of each non-request-system server the diagnostics probe, reading an
 * override from the environment with a built-in fallback. The default port applies unless the text
 * names one.
 */
#include "diagnostics/DiagnosticsHosts.h"

#include <cstdlib>

namespace quorvex {
namespace {

// Whether "host:port" or "[v6]:port" names a port; a bare IPv6 address does not.
bool hasExplicitPort(const std::string& text) {
    // "[::1]:443" names a port and "[::1]" does not; unbracketed text names one only when it has
    // exactly one colon, so "::1" counts as a bare address.
    if (!text.empty() && text.front() == '[') return text.find("]:") != std::string::npos;
    const auto colon = text.find(':');
    return colon != std::string::npos && colon == text.rfind(':');
}

HostAddress configured(const char* variable, const char* fallback, int defaultPort) {
    const char* value = std::getenv(variable);
    const std::string text = value && *value ? value : fallback;
    HostAddress address = parseHostAddress(text);
    // The default port replaces whatever port parseHostAddress chose for text without one.
    if (!hasExplicitPort(text)) address.port = defaultPort;
    return address;
}

}  // namespace

HostAddress electronicDocumentHost() {
    return configured("QUORVEX_EDOC_SERVER", "edo.ostrelin.ru", 443);
}

HostAddress stateServicesPortalHost() {
    return configured("QUORVEX_STATE_PORTAL", "www.gosuslugi.ru", 443);
}

HostAddress makerWebSiteHost() {
    return configured("QUORVEX_MAKER_SITE", "www.ostrelin.ru", 80);
}

}  // namespace quorvex
