#pragma once
#include <string>
#include <vector>

namespace quorvex {

// One way to a server: straight, or through one proxy.
struct ProxyRoute {
    std::string url;   // for libcurl: empty for a direct connection, else "scheme://host:port"
    std::string host;  // the proxy's host and port, for messages (never its user info)
    int port = 0;

    bool direct() const { return url.empty(); }
    // The address names a user and password itself ("http://user:pw@host:port").
    bool carriesLogin() const;
    // "http://host:port" without any user name or password; empty when direct.
    std::string shown() const;
};

// The user's proxy settings applied to one URL, as every program on the
// desktop applies them (libproxy): the environment (http_proxy, https_proxy,
// no_proxy, also "pac+http://…" and "wpad://"), the desktop's own settings
// (GNOME, KDE) with their exceptions, a PAC file, WPAD discovery, or none.
struct ProxyLookup {
    std::vector<ProxyRoute> routes;  // to try in order; a direct route when none applies
    std::string source;              // where the settings came from, in Russian; empty: nowhere
    bool failed = false;             // libproxy gave no answer (the routes then hold one direct route)
};

[[nodiscard]] ProxyLookup lookUpProxy(const std::string& url);
// Whether this process has started libproxy: not when nothing could name a proxy.
bool proxyLibraryStarted();

// Reads one proxy address as libproxy writes it ("http://h:p", "socks5://h:p",
// "direct://"); a route without scheme is an HTTP proxy. Anything libcurl
// cannot use gives nothing.
[[nodiscard]] bool parseProxyRoute(const std::string& text, ProxyRoute& route);

// Whether a no_proxy list ("*", or host names and domain suffixes separated
// by commas or spaces) exempts a host.
bool noProxyExempts(const std::string& noProxy, const std::string& host);

}  // namespace quorvex
