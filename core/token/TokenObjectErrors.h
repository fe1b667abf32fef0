#pragma once
#include <string>

#include "token/PKCSConnector.h"

namespace quorvex {

// Failures the key and certificate operations detect themselves; they are
// stored in the connector like a library's return value so that callers word
// every failure the same way (customer-defined codes).
inline constexpr CK_RV kErrorCertificateUndecodable = 0xA0510011;
inline constexpr CK_RV kErrorContainerKeyMissing = 0xA0510012;
inline constexpr CK_RV kErrorCertificateKeyMismatch = 0xA0510013;
inline constexpr CK_RV kErrorCertificateReadBack = 0xA0510014;

// The text put after the colon of a failure message: the sentences for the
// codes above, else the token error text of the return value.
std::string tokenFailureText(CK_RV rv);

}  // namespace quorvex
