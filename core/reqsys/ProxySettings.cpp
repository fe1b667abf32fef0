/*
 * Works out the proxies to try for a URL. An exemption in no_proxy, or an environment where
 * nothing could name a proxy, gives a direct route without starting libproxy. Otherwise one
 * process-wide libproxy factory, called under its mutex, returns addresses that parseProxyRoute
 * turns into libcurl routes. Each lookup returns at least one route, a direct one when nothing
 * usable came back, along with Russian text naming where the settings came from.
 */
#include "reqsys/ProxySettings.h"

#include <proxy.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

namespace quorvex {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::atomic<bool> libraryStarted{false};

// The factory reads the settings once and answers per URL. It lives for the
// process: its plugins (the desktop's settings helpers, the PAC runner) are
// costly to start and must not be started twice at once.
struct Factory {
    std::mutex mutex;
    pxProxyFactory* factory = nullptr;
    bool made = false;

    // The factory is created only on the first call. made stays true even when creation returned
    // null, so a failed start is not retried and each later lookup is marked failed.
    pxProxyFactory* get() {
        if (!made) {
            factory = px_proxy_factory_new();
            made = true;
            libraryStarted.store(true);
        }
        return factory;
    }
};

Factory& factory() {
    static Factory* f = new Factory;  // never destroyed: plugins may hold threads until exit
    return *f;
}

// The variable libproxy reads for a URL of this scheme, as it reads them.
std::pair<const char*, std::string> environmentSetting(const std::string& url) {
    std::initializer_list<const char*> names = {"http_proxy", "HTTP_PROXY"};
    std::initializer_list<const char*> secure = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};
    // An https URL tries https_proxy before falling back to http_proxy; lowercase names come
    // before uppercase, and an empty value counts as unset.
    for (const char* name : startsWith(lower(url), "https:") ? secure : names)
        if (const char* value = std::getenv(name); value && *value) return {name, value};
    return {nullptr, {}};
}

std::string desktopSource() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::string d = desktop ? lower(desktop) : "";
    // KDE is tested first. Matching is by substring of the lowercased value, so a list such as
    // "ubuntu:GNOME" picks the GNOME text.
    if (d.find("kde") != std::string::npos) return "настройки KDE";
    for (const char* gnomeLike : {"gnome", "unity", "mate", "cinnamon", "budgie", "pantheon"})
        if (d.find(gnomeLike) != std::string::npos) return "настройки GNOME";
    return "";
}

std::string sourceOf(const std::string& url) {
    const auto [name, value] = environmentSetting(url);
    if (name) {
        const std::string v = lower(value);
        const std::string variable = std::string("переменная окружения ") + name;
        if (startsWith(v, "pac+")) return "PAC-файл " + value.substr(4) + " (" + variable + ")";
        if (startsWith(v, "wpad:")) return "WPAD (" + variable + ")";
        return variable;
    }
    return desktopSource();
}

std::string hostOf(const std::string& url) {
    const auto schemeEnd = url.find("://");
    std::string authority = schemeEnd == std::string::npos ? url : url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority.front() == '[') return authority.substr(1, authority.find(']') - 1);
    return authority.substr(0, authority.find(':'));
}

// Nothing libproxy could read names a proxy: no proxy variable and no desktop
// session whose settings it would consult. libproxy then answers "direct://",
// but starting it loads its PAC runner (a JavaScript engine), which costs a
// command-line call more than the whole TLS exchange.
bool nothingNamesAProxy() {
    // Every variable that environmentSetting or desktopSource reads is in this list, so when this
    // returns true the lookup's source is always empty.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "PX_CONFIG_ORDER", "PX_MODULE_PATH", "XDG_CURRENT_DESKTOP",
                             "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
        if (const char* value = std::getenv(name); value && *value) return false;
    return true;
}

}  // namespace

bool proxyLibraryStarted() {
    return libraryStarted.load();
}

std::string ProxyRoute::shown() const {
    if (direct()) return "";
    const auto schemeEnd = url.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? "http" : url.substr(0, schemeEnd);
    const bool v6 = host.find(':') != std::string::npos;
    return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool ProxyRoute::carriesLogin() const {
    const auto schemeEnd = url.find("://");
    // Only an "@" after the scheme counts. parseProxyRoute cuts the path, query and fragment, so
    // in its routes such an "@" can only be user info.
    return schemeEnd != std::string::npos && url.find('@', schemeEnd) != std::string::npos;
}

bool parseProxyRoute(const std::string& text, ProxyRoute& route) {
    route = {};
    std::string scheme = "http";
    std::string rest = text;
    if (const auto at = text.find("://"); at != std::string::npos) {
        scheme = lower(text.substr(0, at));
        rest = text.substr(at + 3);
    }
    if (scheme == "direct") return true;
    // SOCKS schemes become the libcurl forms that let the proxy resolve host names, socks5h and
    // socks4a. Any scheme other than http, https and these gives false.
    int defaultPort = 0;
    if (scheme == "http")
        defaultPort = 80;
    else if (scheme == "https")
        defaultPort = 443;
    else if (scheme == "socks" || scheme == "socks5")
        scheme = "socks5h", defaultPort = 1080;
    else if (scheme == "socks4" || scheme == "socks4a")
        scheme = "socks4a", defaultPort = 1080;
    else
        return false;
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // User info stays in the URL libcurl gets (it is the proxy's login) and out of everything shown.
    const auto userEnd = rest.rfind('@');
    const std::string authority = userEnd == std::string::npos ? rest : rest.substr(userEnd + 1);
    std::string host = authority;
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return false;
    route.port = defaultPort;
    if (!port.empty()) {
        // Allowing at most five digits keeps stoi from throwing or overflowing; the range check
        // then rejects "0" and values such as "99999".
        if (port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        route.port = std::stoi(port);
        if (route.port <= 0 || route.port > 65535) return false;
    }
    route.host = host;
    route.url = scheme + "://" + rest;
    return true;
}

bool noProxyExempts(const std::string& noProxy, const std::string& host) {
    const std::string h = lower(host);
    std::size_t pos = 0;
    // Entries are split on commas and spaces. The test pos <= size lets the final entry run, and
    // empty pieces from doubled separators are skipped.
    while (pos <= noProxy.size()) {
        std::size_t end = noProxy.find_first_of(", ", pos);
        if (end == std::string::npos) end = noProxy.size();
        std::string entry = lower(noProxy.substr(pos, end - pos));
        pos = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        if (entry.front() == '.') entry.erase(0, 1);
        if (h == entry) return true;
        // A suffix matches only at a label boundary: entry "example.com" (or ".example.com")
        // exempts "a.example.com" but not "badexample.com".
        if (h.size() > entry.size() && h.compare(h.size() - entry.size(), entry.size(), entry) == 0 &&
            h[h.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

ProxyLookup lookUpProxy(const std::string& url) {
    ProxyLookup lookup;
    lookup.source = sourceOf(url);
    // no_proxy keeps its usual meaning: a name exempts its subdomains too,
    // which libproxy alone would send to the proxy.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value && noProxyExempts(value, hostOf(url))) {
            lookup.source = std::string("переменная окружения ") + name;
            lookup.routes.emplace_back();
            return lookup;
        }
    }
    if (nothingNamesAProxy()) {
        lookup.routes.emplace_back();
        return lookup;
    }
    char** proxies = nullptr;
    {
        Factory& f = factory();
        std::lock_guard<std::mutex> lock(f.mutex);
        if (pxProxyFactory* px = f.get()) proxies = px_proxy_factory_get_proxies(px, url.c_str());
    }
    if (!proxies) {
        lookup.failed = true;
    } else {
        // Addresses that parseProxyRoute rejects are dropped; if none survive, the direct route
        // added below is the only one.
        for (char** p = proxies; *p; ++p) {
            ProxyRoute route;
            if (parseProxyRoute(*p, route)) lookup.routes.push_back(std::move(route));
        }
        px_proxy_factory_free_proxies(proxies);
    }
    if (lookup.routes.empty()) lookup.routes.emplace_back();
    return lookup;
}

}  // namespace quorvex
