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

bool signHashWithCertificateKey(const Certificate* certificate, const unsigned char* hash,
                                std::size_t hashLength, std::vector<unsigned char>* signature,
                                std::uint32_t* errorCode, Interaction* ui) {
    std::uint32_t unused = 0;
    std::uint32_t& error = errorCode ? *errorCode : unused;
    if (!certificate || !hash || hashLength == 0 || !signature) {
        error = crypto_error::kMissingArgument;
        return false;
    }
    signature->clear();
    std::uint32_t hashId = hashAlgorithmIdFor(certificateAlgorithm(certificate));

    // Without key-provider information there is nothing to sign with; the
    // caller sees a failure with error 0, as the providers report it.
    if (!certificate->keyProviderInfo()) {
        error = crypto_error::kNone;
        return false;
    }
    // The value is installed as the hash, not computed: it must be exactly
    // the algorithm's size, or the signature would cover bytes that were
    // never supplied.
    if (hashLength != hashSizeOf(hashId)) {
        error = crypto_error::kBadLength;
        return false;
    }
    gostEngine();
    EVP_PKEY* key = certificate->privateKey(ui, error);
    if (!key) return false;
    // A key signs only hashes of its own size (a 512-bit key never signs a
    // 256-bit hash), as a GOST provider refuses such a pair.
    auto keySize = keyHashSize(key);
    if (!keySize) {
        error = crypto_error::kBadKey;
        return false;
    }
    if (*keySize != hashLength) {
        error = crypto_error::kBadAlgorithm;
        return false;
    }

    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(key, nullptr));
    std::size_t length = 0;
    if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
        EVP_PKEY_sign(context.get(), nullptr, &length, hash, hashLength) <= 0 || length == 0) {
        ERR_clear_error();
        error = crypto_error::kFailure;
        return false;
    }
    std::vector<unsigned char> bytes(length);
    if (EVP_PKEY_sign(context.get(), bytes.data(), &length, hash, hashLength) <= 0) {
        ERR_clear_error();
        error = crypto_error::kFailure;
        return false;
    }
    bytes.resize(length);
    // The engine writes s‖r big-endian (the X.509 form); the CA's servers
    // verify the CryptoAPI form, its byte reverse.
    std::reverse(bytes.begin(), bytes.end());
    *signature = std::move(bytes);
    error = crypto_error::kNone;
    return true;
}

}  // namespace quorvex
