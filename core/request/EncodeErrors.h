#pragma once
#include <cstdint>

namespace quorvex {

// Error codes of the request encoders. They keep the values the CA's support
// staff know from the Windows encoder, so a reported "ошибка 0x%08x" means the
// same on every platform.
inline constexpr std::uint32_t kEncodeMissingInput = 0xFFFFFFFF;          // -1: a required input is absent
inline constexpr std::uint32_t kEncodeInvalidNumericString = 0x80092020;  // CRYPT_E_INVALID_NUMERIC_STRING
inline constexpr std::uint32_t kEncodeInvalidPrintableString =
    0x80092021;                                                       // CRYPT_E_INVALID_PRINTABLE_STRING
inline constexpr std::uint32_t kEncodeInvalidIa5String = 0x80092022;  // CRYPT_E_INVALID_IA5_STRING
inline constexpr std::uint32_t kEncodeInvalidOid = 0x80093100;        // CRYPT_E_ASN1_ERROR
inline constexpr std::uint32_t kEncodeInvalidHexValue = 0x80093102;   // CRYPT_E_ASN1_CORRUPT

// Failures this system detects itself before a key is generated or before a
// request is handed out (customer-defined codes).
inline constexpr std::uint32_t kErrorInvalidDate = 0xA0510001;  // a validity date cannot be read
inline constexpr std::uint32_t kErrorContainerNameTooLong =
    0xA0510002;                                                    // the key container name does not fit
inline constexpr std::uint32_t kErrorPublicKeyValue = 0xA0510003;  // the token's public key has a wrong size
inline constexpr std::uint32_t kErrorSignatureInvalid = 0xA0510004;  // the token's signature does not verify
inline constexpr std::uint32_t kErrorNoSigningTool = kEncodeMissingInput;  // unknown token family

}  // namespace quorvex
