#pragma once
#include <optional>
#include <string>

namespace quorvex {

// The proxy the user's settings name for a URL, as the HTTP transport will
// use it: no_proxy / NO_PROXY exempt the host; otherwise https_proxy,
// HTTPS_PROXY, all_proxy, ALL_PROXY for https URLs and http_proxy, all_proxy,
// ALL_PROXY for http URLs, the first one set. Nothing without a proxy.
[[nodiscard]] std::optional<std::string> proxyForUrl(const std::string& url);

// Whether a no_proxy list ("*", or host names and domain suffixes separated
// by commas or spaces) exempts a host.
bool noProxyExempts(const std::string& noProxy, const std::string& host);

}  // namespace quorvex
