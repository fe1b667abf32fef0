#pragma once
#include <cstdint>

namespace quorvex {

// Error numbers the crypto layer reports, in the numbering of the CryptoAPI
// providers the CA's tooling and support staff know ("Ошибка подписи
// документа 0x%08x" shows them as they are).
namespace crypto_error {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kMissingArgument = 0xFFFFFFFFu;  // -1
inline constexpr std::uint32_t kAccessDenied = 5;               // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kBadLength = 0x80090004u;        // NTE_BAD_LEN: hash of the wrong size
inline constexpr std::uint32_t kBadKey = 0x80090003u;           // NTE_BAD_KEY: key does not fit
inline constexpr std::uint32_t kKeyTooCostly =
    0x80090005u;  // NTE_BAD_DATA: a key demanding more than its budget
inline constexpr std::uint32_t kBadAlgorithm = 0x80090008u;  // NTE_BAD_ALGID: hash and key disagree
inline constexpr std::uint32_t kBadKeyset = 0x80090016u;     // NTE_BAD_KEYSET: key file missing or unreadable
inline constexpr std::uint32_t kFailure = 0x80090020u;       // NTE_FAIL: the signing engine failed
inline constexpr std::uint32_t kSilentContext =
    0x80090022u;  // NTE_SILENT_CONTEXT: a password is needed, no one to ask
inline constexpr std::uint32_t kWrongPassword = 0x8010006Bu;    // SCARD_W_WRONG_CHV
inline constexpr std::uint32_t kCancelledByUser = 0x8010006Eu;  // SCARD_W_CANCELLED_BY_USER
}  // namespace crypto_error

}  // namespace quorvex
