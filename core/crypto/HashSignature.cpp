#include "crypto/HashSignature.h"

#include <openssl/err.h>

#include <algorithm>

#include "crypto/Certificate.h"
#include "crypto/CertificateAlgorithm.h"
#include "crypto/CryptoErrors.h"
#include "crypto/GostEngine.h"

namespace quorvex {

namespace {

// Size of the hash a GOST key signs: 64 bytes for 512-bit keys, 32 otherwise.
std::optional<std::size_t> keyHashSize(const EVP_PKEY* key) {
    switch (EVP_PKEY_get_base_id(key)) {
        case NID_id_GostR3410_2001:
        case NID_id_GostR3410_2012_256:
            return 32;
        case NID_id_GostR3410_2012_512:
            return 64;
        default:
            return std::nullopt;
    }
}

}  // namespace

Result<std::vector<unsigned char>> signHashWithCertificateKey(const Certificate* certificate,
                                                              const unsigned char* hash,
                                                              std::size_t hashLength, Interaction* ui) {
    if (!certificate || !hash || hashLength == 0) return cryptoError(crypto_error::kMissingArgument);
    std::uint32_t hashId = hashAlgorithmIdFor(certificateAlgorithm(certificate));

    // Without key-provider information there is nothing to sign with; the
    // caller sees a failure with error 0, as the providers report it.
    if (!certificate->keyProviderInfo()) return cryptoError(crypto_error::kNone);
    // The value is installed as the hash, not computed: it must be exactly
    // the algorithm's size, or the signature would cover bytes that were
    // never supplied.
    if (hashLength != hashSizeOf(hashId)) return cryptoError(crypto_error::kBadLength);
    gostEngine();
    auto privateKey = certificate->privateKey(ui);
    if (!privateKey) return privateKey.error();
    EVP_PKEY* key = *privateKey;
    // A key signs only hashes of its own size (a 512-bit key never signs a
    // 256-bit hash), as a GOST provider refuses such a pair.
    auto keySize = keyHashSize(key);
    if (!keySize) return cryptoError(crypto_error::kBadKey);
    if (*keySize != hashLength) return cryptoError(crypto_error::kBadAlgorithm);

    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
    std::size_t length = 0;
    if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
        EVP_PKEY_sign(context.get(), nullptr, &length, hash, hashLength) <= 0 || length == 0) {
        ERR_clear_error();
        return cryptoError(crypto_error::kFailure);
    }
    std::vector<unsigned char> bytes(length);
    if (EVP_PKEY_sign(context.get(), bytes.data(), &length, hash, hashLength) <= 0) {
        ERR_clear_error();
        return cryptoError(crypto_error::kFailure);
    }
    bytes.resize(length);
    // The engine writes s‖r big-endian (the X.509 form); the CA's servers
    // verify the CryptoAPI form, its byte reverse.
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

}  // namespace quorvex
