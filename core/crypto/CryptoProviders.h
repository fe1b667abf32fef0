#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// Kinds of GOST providers. Kinds 1 and 2 are the CryptoAPI providers of the
// CA's Windows users, recognised by their provider type; kind 3 is the one
// this platform has: OpenSSL with the GOST engine.
enum ProviderKind : int {
    kProviderNone = 0,
    kProviderCryptoPro = 1,  // types 75, 80, 81
    kProviderViPNet = 2,     // types 2, 77, 78
    kProviderOpenSslGost = 3,
};

// The provider type number under which OpenSSL's GOST engine is listed; it
// lies outside the CryptoAPI numbering.
inline constexpr std::uint32_t kOpenSslGostProviderType = 1000;

// The kind of a provider type; kProviderNone for types that are not GOST providers.
ProviderKind providerKind(std::uint32_t providerType);

// The line the main window's provider box shows for a kind ("КриптоПро CSP",
// "ViPNet CSP", "OpenSSL ГОСТ"); "" for kProviderNone.
std::string_view providerKindDisplayName(int kind);

// One installed GOST provider.
struct cryptoProviderData {
    std::uint32_t providerType = 0;
    std::string providerName;  // UTF-8
    std::int32_t majorVersion = 0;
    std::int32_t minorVersion = 0;
    std::uint32_t build = 0;  // kinds 1 and 3; 0 when unknown
    std::int32_t kind = 0;
};

using ProviderList = std::vector<std::shared_ptr<cryptoProviderData>>;

// One entry as the platform's provider enumeration reports it.
struct ProviderEntry {
    std::uint32_t type = 0;
    std::string name;
    // The version word (major in bits 8-15, minor in bits 0-7); nothing when
    // the provider cannot be opened or asked for it.
    std::optional<std::uint32_t> versionWord;
    // The build record (provider parameter 138 for CryptoPro): its first
    // 32-bit little-endian word is the build number; nothing when unreadable.
    std::optional<std::array<unsigned char, 20>> buildRecord;
};

// The platform's provider enumeration: entry `index`, or nothing past the end.
using ProviderEnumerator = std::function<std::optional<ProviderEntry>(std::uint32_t index)>;

// Appends a record for every GOST provider the enumerator reports, in order,
// and returns how many were appended. A null list gives 0. Entries of other
// types, and providers without a version word, are left out silently.
std::size_t enumerateGostProviders(ProviderList* list, const ProviderEnumerator& enumerate);

// The same over this platform's providers: OpenSSL's GOST engine, listed when
// it loads and can make GOST R 34.10-2012 keys.
std::size_t enumerateGostProviders(ProviderList* list);

// The platform's own enumeration, for the function above and for diagnostics.
[[nodiscard]] std::optional<ProviderEntry> platformProviderEntry(std::uint32_t index);

}  // namespace quorvex
