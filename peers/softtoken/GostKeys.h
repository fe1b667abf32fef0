#pragma once
// The token's cryptography, done by OpenSSL with the GOST engine.
#include <p11-kit/pkcs11.h>

#include <optional>

#include "TokenStore.h"

namespace quorvex::softtoken {

struct GeneratedKey {
    Bytes privateKeyDer;  // PKCS #8
    Bytes publicKeyDer;   // SubjectPublicKeyInfo
    Bytes publicPoint;    // the CKA_VALUE of the public key: x then y, each little-endian
};

// The key size in bits (256 or 512) a GOST R 34.10 parameter set (DER object
// identifier) belongs to, or 0 when the token does not know it.
unsigned paramSetBits(const Bytes& paramSet);

// Generates a key pair on the parameter set. `hashParams` tells a GOST R
// 34.10-2001 key (GOST R 34.11-94 parameters) from a 2012 one.
std::optional<GeneratedKey> generateKey(const Bytes& paramSet, const Bytes& hashParams);

// The digest of a hashing mechanism (0x1210, 0xD4321012, 0xD4321013), or
// nullopt for any other mechanism.
std::optional<Bytes> digest(CK_MECHANISM_TYPE mechanism, const Bytes& data);
// Digest length of a digest mechanism, 0 if it is none.
std::size_t digestLength(CK_MECHANISM_TYPE mechanism);

// The hash a signature mechanism signs: its digest of the data, or the data
// itself for the raw mechanisms (0x1201, 0xD4321006).
std::optional<Bytes> signatureHash(CK_MECHANISM_TYPE mechanism, const Bytes& data, unsigned keyBits);

// Signs a hash with a PKCS #8 key; the signature is s then r, each half
// big-endian, as X.509 and PKCS #10 carry it.
std::optional<Bytes> signHash(const Bytes& privateKeyDer, const Bytes& hash);
bool verifyHash(const Bytes& publicKeyDer, const Bytes& hash, const Bytes& signature);

// Drops the private keys kept decoded between signatures (at C_Finalize).
void forgetDecodedKeys();

bool randomBytes(unsigned char* out, std::size_t length);

}  // namespace quorvex::softtoken
