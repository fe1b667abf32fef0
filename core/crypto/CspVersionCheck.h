#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "crypto/CryptoProviders.h"

namespace quorvex {

// The operating system's major and minor version, for the CryptoPro rules
// that depend on it. Linux reports none.
struct OsVersionNumbers {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

// Whether a CryptoPro CSP version is supported at all: 3.6 build 7777, 3.8,
// 3.9, any 4.x or 5.x.
bool isSupportedCryptoProVersion(std::int32_t major, std::int32_t minor, std::uint32_t build);

// The system name ("Windows 8.1", "Windows 10") when a supported CryptoPro
// version is refused on that system; nothing when it is compatible.
std::optional<std::string> cryptoProIncompatibleSystem(const OsVersionNumbers& os, std::int32_t major,
                                                       std::int32_t minor, std::uint32_t build);

// The start-up check of the installed CryptoPro CSP: judges only the first
// provider and only when it is of kind 1. The message refusing its version,
// for the start-up sequence to show; nothing to go on.
[[nodiscard]] std::optional<std::string> cryptoProviderVersionRefusal(
    const ProviderList& providers, const std::optional<OsVersionNumbers>& os);

}  // namespace quorvex
