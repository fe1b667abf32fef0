/*
 * Picks the proxy a URL would go through, using only environment variables. proxyForUrl cuts the
 * host out of the URL and checks it against the no_proxy list with noProxyExempts. If the host is
 * not exempt, it takes the first variable that is set for the scheme.
 */
#include "diagnostics/ProxyDiscovery.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>

namespace quorvex {
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Names are tried in the given order, and a variable set to an empty string counts as unset.
std::optional<std::string> firstSet(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) return std::string(value);
    }
    return std::nullopt;
}

}  // namespace

bool noProxyExempts(const std::string& noProxy, const std::string& host) {
    const std::string h = lower(host);
    std::size_t pos = 0;
    // Every comma or space splits, so ", " yields an empty entry that is skipped. An empty list
    // yields only one empty entry and exempts nothing.
    while (pos <= noProxy.size()) {
        std::size_t end = noProxy.find_first_of(", ", pos);
        if (end == std::string::npos) end = noProxy.size();
        std::string entry = lower(noProxy.substr(pos, end - pos));
        pos = end + 1;
        if (entry.empty()) continue;
        if (entry == "*") return true;
        // Dropping a leading dot makes ".example.com" and "example.com" both match the domain
        // itself and its subdomains.
        if (entry.front() == '.') entry.erase(0, 1);
        if (h == entry) return true;
        // Suffix match on a label boundary: "api.example.com" matches "example.com", but
        // "myexample.com" does not, because the character before the suffix must be a dot.
        if (h.size() > entry.size() && h.compare(h.size() - entry.size(), entry.size(), entry) == 0 &&
            h[h.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::optional<std::string> proxyForUrl(const std::string& url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    const std::string scheme = lower(url.substr(0, schemeEnd));
    std::string authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find('/'));
    std::string host;
    // A bracketed IPv6 literal such as "[::1]:8080" gives host "::1"; otherwise everything from
    // the first colon on is cut off.
    if (!authority.empty() && authority.front() == '[') {
        host = authority.substr(
            1, authority.find(']') == std::string::npos ? std::string::npos : authority.find(']') - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (auto exempt = firstSet({"no_proxy", "NO_PROXY"}); exempt && noProxyExempts(*exempt, host))
        return std::nullopt;
    // Any scheme other than https, an unknown one included, takes the http list.
    if (scheme == "https") return firstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
    // curl reads only the lower-case http_proxy (the upper-case one is unsafe under CGI).
    return firstSet({"http_proxy", "all_proxy", "ALL_PROXY"});
}

}  // namespace quorvex
