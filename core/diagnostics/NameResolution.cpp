/*
 * Resolves a host and port through getaddrinfo and turns the IPv4 answers into "address:port"
 * strings for the diagnostics report.
 */
#include "diagnostics/NameResolution.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

namespace quorvex {

std::optional<std::vector<std::string>> resolveIpv4Addresses(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* raw = nullptr;
    const std::string service = std::to_string(port);
    // An empty host gives nothing without a lookup. A failed lookup also gives nothing, but an
    // answer holding only IPv6 addresses gives an empty list.
    if (host.empty() || getaddrinfo(host.c_str(), service.c_str(), &hints, &raw) != 0 || !raw)
        return std::nullopt;
    // Owning the list here frees it on every return below.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(raw, &freeaddrinfo);

    std::vector<std::string> addresses;
    for (const addrinfo* ai = results.get(); ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        char text[INET_ADDRSTRLEN] = {0};
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        addresses.push_back(std::string(text) + ":" + std::to_string(ntohs(in->sin_port)));
    }
    return addresses;
}

}  // namespace quorvex
