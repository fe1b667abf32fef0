/*
 * Does the token's GOST R 34.10 and 34.11 work through OpenSSL's EVP interface, after asking for
 * the GOST engine. A table maps each known parameter-set OID to its key size and to the engine's
 * paramset name. Key generation picks the algorithm from that size and the hash parameters, then
 * exports PKCS #8, SubjectPublicKeyInfo and the raw point. Signature mechanisms turn data into the
 * hash to sign, either the input itself or its digest. Private keys are decoded once and kept in a
 * bounded cache that signing reads and forgetDecodedKeys empties.
 */
#include "GostKeys.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "crypto/GostEngine.h"
#include "token/Pkcs11Gost.h"

namespace quorvex::softtoken {

namespace {

// One known parameter set: its OID bytes, its key size in bits, and the name the engine takes as
// "paramset".
struct ParamSet {
    const unsigned char* oid;
    std::size_t oidLength;
    unsigned bits;
    const char* engineName;
};

// Points at the OID's own storage instead of copying it.
template <std::size_t N>
ParamSet row(const pkcs11::Oid<N>& oid, unsigned bits, const char* name) {
    return {oid.data(), oid.size(), bits, name};
}

// Matches on exact length and bytes, and returns nullptr for an unknown OID. The same short engine
// names appear for both 256-bit and 512-bit sets; the bits field decides which algorithm they go
// to.
const ParamSet* findParamSet(const Bytes& oid) {
    static const ParamSet table[] = {
        row(pkcs11::kCryptoProA, 256, "A"),     row(pkcs11::kCryptoProB, 256, "B"),
        row(pkcs11::kCryptoProC, 256, "C"),     row(pkcs11::kCryptoProXchA, 256, "XA"),
        row(pkcs11::kCryptoProXchB, 256, "XB"), row(pkcs11::kTc26_256A, 256, "TCA"),
        row(pkcs11::kTc26_256B, 256, "TCB"),    row(pkcs11::kTc26_256C, 256, "TCC"),
        row(pkcs11::kTc26_256D, 256, "TCD"),    row(pkcs11::kTc26_512A, 512, "A"),
        row(pkcs11::kTc26_512B, 512, "B"),      row(pkcs11::kTc26_512C, 512, "C"),
    };
    for (const auto& entry : table) {
        if (oid.size() == entry.oidLength && std::memcmp(oid.data(), entry.oid, entry.oidLength) == 0)
            return &entry;
    }
    return nullptr;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// Calls an i2d-style encoder twice: once with a null output to learn the length, then into a
// buffer of that size through a pointer it advances. An empty result means either call failed or
// the two lengths differ.
template <class T, class F>
Bytes encode(T* object, F encoder) {
    int length = encoder(object, nullptr);
    if (length <= 0) return {};
    Bytes out(static_cast<std::size_t>(length));
    unsigned char* p = out.data();
    if (encoder(object, &p) != length) return {};
    return out;
}

// Each signature-with-hash mechanism maps to the digest it uses, so digest() and signatureHash
// share one lookup. Raw signature mechanisms fall to the default and give nullptr.
const EVP_MD* digestOf(CK_MECHANISM_TYPE mechanism) {
    quorvex::gostEngine();
    switch (mechanism) {
        case CKM_GOSTR3411:
        case CKM_GOSTR3410_WITH_GOSTR3411:
            return EVP_get_digestbynid(NID_id_GostR3411_94);
        case pkcs11::CKM_GOSTR3411_12_256:
        case pkcs11::CKM_GOSTR3410_WITH_GOSTR3411_12_256:
            return EVP_get_digestbynid(NID_id_GostR3411_2012_256);
        case pkcs11::CKM_GOSTR3411_12_512:
        case pkcs11::CKM_GOSTR3410_WITH_GOSTR3411_12_512:
            return EVP_get_digestbynid(NID_id_GostR3411_2012_512);
        default:
            return nullptr;
    }
}

}  // namespace

unsigned paramSetBits(const Bytes& paramSet) {
    const ParamSet* entry = findParamSet(paramSet);
    return entry ? entry->bits : 0;
}

std::optional<GeneratedKey> generateKey(const Bytes& paramSet, const Bytes& hashParams) {
    const ParamSet* entry = findParamSet(paramSet);
    if (!entry || !quorvex::gostEngine()) return std::nullopt;
    // A 256-bit set with the GOST R 34.11-94 CryptoPro hash parameters makes a 2001 key. Any other
    // 256-bit hash choice makes a 2012-256 key, and every 512-bit set makes a 2012-512 key.
    bool gost2001 = entry->bits == 256 && hashParams == Bytes(pkcs11::kGostR3411_94CryptoPro.begin(),
                                                              pkcs11::kGostR3411_94CryptoPro.end());
    int nid = entry->bits == 512 ? NID_id_GostR3410_2012_512
              : gost2001         ? NID_id_GostR3410_2001
                                 : NID_id_GostR3410_2012_256;
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(nid, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", entry->engineName) <= 0)
        return std::nullopt;
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) <= 0) return std::nullopt;
    Pkey key(raw);

    GeneratedKey out;
    out.privateKeyDer = encode(key.get(), i2d_PrivateKey);
    out.publicKeyDer = encode(key.get(), i2d_PUBKEY);
    // Both encodings must succeed, because callers store the PKCS #8 form and the
    // SubjectPublicKeyInfo together.
    if (out.privateKeyDer.empty() || out.publicKeyDer.empty()) return std::nullopt;

    // The point is the OCTET STRING inside the SubjectPublicKeyInfo's BIT STRING.
    const unsigned char* p = out.publicKeyDer.data();
    // The encoded key is parsed back to reach the bytes of the public key's BIT STRING; those
    // bytes are themselves a DER OCTET STRING.
    X509_PUBKEY* spki = d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(out.publicKeyDer.size()));
    if (!spki) return std::nullopt;
    const unsigned char* keyBytes = nullptr;
    int keyLength = 0;
    bool ok = X509_PUBKEY_get0_param(nullptr, &keyBytes, &keyLength, nullptr, spki) == 1;
    if (ok) {
        const unsigned char* q = keyBytes;
        ASN1_OCTET_STRING* point = d2i_ASN1_OCTET_STRING(nullptr, &q, keyLength);
        // The point must be bits / 4 bytes, two coordinates of bits / 8 each: 64 bytes for a
        // 256-bit key and 128 for 512. Any other length rejects the whole key.
        if (point && static_cast<unsigned>(ASN1_STRING_length(point)) == entry->bits / 4) {
            const unsigned char* data = ASN1_STRING_get0_data(point);
            out.publicPoint.assign(data, data + ASN1_STRING_length(point));
        } else {
            ok = false;
        }
        // Runs on both paths; a failed parse leaves point null, which the free call accepts.
        ASN1_OCTET_STRING_free(point);
    }
    X509_PUBKEY_free(spki);
    if (!ok) return std::nullopt;
    return out;
}

// Fixed sizes let a length query answer without hashing. Signature mechanisms give 0, which
// C_DigestInit uses to refuse them.
std::size_t digestLength(CK_MECHANISM_TYPE mechanism) {
    switch (mechanism) {
        case CKM_GOSTR3411:
        case pkcs11::CKM_GOSTR3411_12_256:
            return 32;
        case pkcs11::CKM_GOSTR3411_12_512:
            return 64;
        default:
            return 0;
    }
}

std::optional<Bytes> digest(CK_MECHANISM_TYPE mechanism, const Bytes& data) {
    const EVP_MD* md = digestOf(mechanism);
    if (!md) return std::nullopt;
    // Hashes into a buffer of the largest digest size, then trims it to the length OpenSSL
    // reports.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) return std::nullopt;
    out.resize(length);
    return out;
}

std::optional<Bytes> signatureHash(CK_MECHANISM_TYPE mechanism, const Bytes& data, unsigned keyBits) {
    switch (mechanism) {
        case CKM_GOSTR3410:
        case pkcs11::CKM_GOSTR3410_512:
            // A raw mechanism takes a ready hash whose size must be keyBits / 8: 32 bytes for a
            // 256-bit key and 64 for 512. Any other size gives nullopt.
            if (data.size() != keyBits / 8) return std::nullopt;
            return data;
        case CKM_GOSTR3410_WITH_GOSTR3411:
            return digest(CKM_GOSTR3411, data);
        case pkcs11::CKM_GOSTR3410_WITH_GOSTR3411_12_256:
            return digest(pkcs11::CKM_GOSTR3411_12_256, data);
        case pkcs11::CKM_GOSTR3410_WITH_GOSTR3411_12_512:
            return digest(pkcs11::CKM_GOSTR3411_12_512, data);
        default:
            return std::nullopt;
    }
}

namespace {

// Decoding a GOST private key costs many times the signature itself; a
// token keeps its keys ready, and so do we. Keys are shared, so one still
// in use survives its eviction.
struct KeyCache {
    // Guards both containers. order holds each cached key once, in insertion order; a lookup does
    // not move a key, so eviction is first in, first out.
    std::mutex mutex;
    std::map<Bytes, std::shared_ptr<EVP_PKEY>> keys;
    std::deque<Bytes> order;  // oldest first
};

KeyCache& keyCache() {
    // Made after the engine (signHash asks for it first), so gone before it.
    static KeyCache cache;
    return cache;
}

// Decoding runs outside the lock, so a slow decode holds up no other signer; the lock is taken
// only to look up and to insert.
std::shared_ptr<EVP_PKEY> decodedPrivateKey(const Bytes& privateKeyDer) {
    constexpr std::size_t kCapacity = 64;
    KeyCache& cache = keyCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.keys.find(privateKeyDer); it != cache.keys.end()) return it->second;
    }
    const unsigned char* p = privateKeyDer.data();
    std::shared_ptr<EVP_PKEY> key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(privateKeyDer.size())),
                                  EVP_PKEY_free);
    if (!key) return nullptr;
    std::lock_guard lock(cache.mutex);
    // If another thread cached the same key in the meantime, emplace keeps that entry and order
    // gets no duplicate; this call still returns the copy it decoded itself.
    if (cache.keys.emplace(privateKeyDer, key).second) cache.order.push_back(privateKeyDer);
    // With a capacity of 64, the 65th distinct key evicts the oldest. A shared_ptr held by a
    // running signature keeps that key alive until the signature is done.
    while (cache.order.size() > kCapacity) {
        cache.keys.erase(cache.order.front());
        cache.order.pop_front();
    }
    return key;
}

}  // namespace

// Asks EVP_PKEY_sign for the length with a null buffer, signs into a buffer of that size, then
// trims it to the length actually written.
std::optional<Bytes> signHash(const Bytes& privateKeyDer, const Bytes& hash) {
    if (!quorvex::gostEngine()) return std::nullopt;
    auto key = decodedPrivateKey(privateKeyDer);
    if (!key) return std::nullopt;
    PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::size_t length = 0;
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &length, hash.data(), hash.size()) <= 0)
        return std::nullopt;
    Bytes signature(length);
    if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, hash.data(), hash.size()) <= 0)
        return std::nullopt;
    signature.resize(length);
    return signature;
}

// Decodes the public key on every call, without a cache. Only a result of exactly 1 from
// EVP_PKEY_verify counts as valid, so an error reads as a bad signature.
bool verifyHash(const Bytes& publicKeyDer, const Bytes& hash, const Bytes& signature) {
    if (!quorvex::gostEngine()) return false;
    const unsigned char* p = publicKeyDer.data();
    Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKeyDer.size())));
    if (!key) return false;
    PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    return ctx && EVP_PKEY_verify_init(ctx.get()) > 0 &&
           EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), hash.data(), hash.size()) == 1;
}

// Empties both containers under the lock. Keys that a signature still holds stay alive until that
// signature finishes.
void forgetDecodedKeys() {
    KeyCache& cache = keyCache();
    std::lock_guard lock(cache.mutex);
    cache.keys.clear();
    cache.order.clear();
}

bool randomBytes(unsigned char* out, std::size_t length) {
    return RAND_bytes(out, static_cast<int>(length)) == 1;
}

}  // namespace quorvex::softtoken
