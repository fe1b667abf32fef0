#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Result.h"

namespace quorvex {

class Certificate;
class Interaction;

// Signs a finished hash value (computed elsewhere, normally by the server)
// with the private key behind the certificate. The hash algorithm follows the
// certificate's signature algorithm (0x8021 for 2012-256, 0x8022 for 2012-512,
// 0x801E otherwise) and the hash must be exactly that algorithm's size.
// The signature comes back in the byte order of a CryptoAPI GOST provider:
// the byte reverse of the X.509 signature value (s‖r).
//
// Fails with a crypto_error number: kMissingArgument for a missing argument,
// kNone (0) for a certificate without key-provider information, as the
// providers report it. `ui` asks the key's password when the key is encrypted;
// without it such a key cannot be used.
[[nodiscard]] Result<std::vector<unsigned char>> signHashWithCertificateKey(const Certificate* certificate,
                                                                            const unsigned char* hash,
                                                                            std::size_t hashLength,
                                                                            Interaction* ui = nullptr);

}  // namespace quorvex
