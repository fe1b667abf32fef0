#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quorvex {

// Resolves a host for TCP on a port, any address family. Nothing when the
// resolution fails or yields no address; otherwise the IPv4 results only, each
// as "address:port" (so an IPv6-only answer gives an empty list).
[[nodiscard]] std::optional<std::vector<std::string>> resolveIpv4Addresses(const std::string& host, int port);

}  // namespace quorvex
