#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/OpenSslPtr.h"
#include "crypto/GostAlgorithm.h"

namespace quorvex {

class Certificate;

// The GOST family of a certificate's signature algorithm (the issuer's
// signature, not the subject's key): "1.2.643.2.2.3" gost2001,
// "1.2.643.7.1.1.3.2" gost2012_256, "1.2.643.7.1.1.3.3" gost2012_512;
// anything else or no certificate gives kGostUnknown.
GostAlgorithm certificateAlgorithm(const Certificate* certificate);
GostAlgorithm certificateAlgorithm(const X509* certificate);
GostAlgorithm gostAlgorithmFromSignatureOid(std::string_view oid);

// CryptoAPI hash identifiers the hash signature uses.
inline constexpr std::uint32_t kHashGost94 = 0x801E;        // GOST R 34.11-94
inline constexpr std::uint32_t kHashGost2012_256 = 0x8021;  // GOST R 34.11-2012, 256-bit
inline constexpr std::uint32_t kHashGost2012_512 = 0x8022;  // GOST R 34.11-2012, 512-bit

// The hash identifier for a certificate's family: 1 → 0x8021, 2 → 0x8022,
// 0 and -1 → 0x801E.
std::uint32_t hashAlgorithmIdFor(GostAlgorithm algorithm);
// Size in bytes of a hash value of that identifier (32 or 64).
std::size_t hashSizeOf(std::uint32_t hashAlgorithmId);

// The CMS digest algorithm for the operator's signature: 0 → "1.2.643.2.2.9",
// 1 → "1.2.643.7.1.1.2.2", 2 → "1.2.643.7.1.1.2.3"; none for -1.
std::optional<std::string_view> cmsDigestOidFor(GostAlgorithm algorithm);

}  // namespace quorvex
