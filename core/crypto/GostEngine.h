#pragma once
#include <openssl/types.h>

#include <string>

namespace quorvex {

// Loads OpenSSL's GOST engine once per process and makes it the default for
// every method it offers, so GOST keys, digests, signatures, X.509 and CMS work
// without any system OpenSSL configuration. Safe to call from any thread.
// Returns the engine, or nullptr when it cannot be loaded.
ENGINE* gostEngine();

// The loaded engine's own name ("Reference implementation of GOST engine"),
// or "" when it is not loaded.
std::string gostEngineName();

// The engine's GOST digest of that NID, marked so that its AlgorithmIdentifier
// is written without parameters (as CryptoAPI providers write GOST digests in
// CMS); nullptr when the engine lacks it. Lives as long as the process.
[[nodiscard]] const EVP_MD* gostDigestWithoutParameters(int nid);

}  // namespace quorvex
