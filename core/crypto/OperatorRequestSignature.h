#pragma once
#include <cstddef>
#include <string>

#include "common/Result.h"

namespace quorvex {

class Certificate;
class Interaction;

// The operator's countersignature of a certificate request: a CMS SignedData
// with the request attached as content, one signer identified by the
// certificate's issuer and serial number, no certificates and no signed
// attributes, digest algorithm by the certificate's GOST family — as Base64
// without line breaks. Fails with a crypto_error number: kMissingArgument,
// kBadAlgorithm when the certificate is not of a GOST family, the key's own
// failure when it cannot be reached, kFailure when signing fails.
[[nodiscard]] Result<std::string> signRequestAsOperator(const Certificate* certificate,
                                                        const unsigned char* bytes, std::size_t length,
                                                        Interaction* ui = nullptr);

}  // namespace quorvex
