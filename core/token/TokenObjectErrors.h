#pragma once
#include <string>
#include <string_view>

#include "token/PKCSConnector.h"

namespace quorvex {

// Failures the key and certificate operations detect themselves; they travel
// as PKCS #11 codes (pkcs11Error), numbered in the vendor range, so that
// callers word every failure the same way (customer-defined codes).
inline constexpr CK_RV kErrorCertificateUndecodable = 0xA0510011;
inline constexpr CK_RV kErrorContainerKeyMissing = 0xA0510012;
inline constexpr CK_RV kErrorCertificateKeyMismatch = 0xA0510013;
inline constexpr CK_RV kErrorCertificateReadBack = 0xA0510014;
inline constexpr CK_RV kErrorContainerPrivateKeyMissing = 0xA0510015;
// The token made the new private key exportable although it was asked not to.
inline constexpr CK_RV kErrorKeyExportable = 0xA0510016;
// The objects under a container are not exactly the key pair this run made.
inline constexpr CK_RV kErrorKeysNotOurs = 0xA0510017;

// The text put after the colon of a failure message: the sentences for the
// codes above and for a public key of the wrong size (naming the key
// container where one is given), else the token error text of the code.
std::string tokenFailureText(const ErrorCode& error, std::string_view container = {});

}  // namespace quorvex
