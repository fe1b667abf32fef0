/*
 * Tests signHashWithCertificateKey on certificates stored with their keys in a PersonalStore in a
 * temporary directory. It covers signature length and byte order per GOST family, argument and
 * hash-size errors, missing key information or key file, and password prompts for an encrypted key
 * through an Interaction. Signatures are checked by OpenSSL after reversal to the X.509 byte
 * order. Errors are compared as cryptoError values, so their origin counts as well as their
 * number.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>

#include "CryptoTestUtil.h"
#include "crypto/CryptoErrors.h"
#include "crypto/HashSignature.h"
#include "crypto/PersonalStore.h"
#include "crypto/RandomBytes.h"
#include "support/GostTestCertificates.h"
#include "support/ScriptedInteraction.h"

namespace quorvex {
namespace {

using test::makeTestCertificate;

// Verifies a CryptoAPI-order signature: reversed, it is the X.509 form the
// engine checks against the certificate's public key.
bool verifiesWithOpenSsl(const Certificate& certificate, const std::string& hash,
                         const std::vector<unsigned char>& signature) {
    // Reverses the whole signature, not each half on its own.
    std::vector<unsigned char> x509Form(signature.rbegin(), signature.rend());
    EvpPkeyPtr publicKey(X509_get_pubkey(certificate.x509()));
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(publicKey.get(), nullptr));
    bool ok = context && EVP_PKEY_verify_init(context.get()) > 0 &&
              EVP_PKEY_verify(context.get(), x509Form.data(), x509Form.size(),
                              reinterpret_cast<const unsigned char*>(hash.data()), hash.size()) == 1;
    // Clears the OpenSSL error queue, so an expected verification failure leaves nothing behind
    // for later calls.
    ERR_clear_error();
    return ok;
}

class HashSignature : public ::testing::Test {
protected:
    // Puts the certificate with its key into a store and takes it back, as the
    // operator's certificate is found at start-up.
    CertificatePtr stored(const test::TestCertificate& made, std::optional<std::string> keyPem = {},
                          Interaction* ui = nullptr) {
        // Only a certificate taken back through findByThumbprint carries key provider information.
        // One read straight from the test data fails with error 0, as a later test shows.
        auto certificate = made.certificate();
        EXPECT_EQ(store.add(*certificate, keyPem.value_or(made.keyPem), ui),
                  PersonalStore::ImportResult::Imported);
        return store.findByThumbprint(thumbprintOfDer(made.der));
    }

    test::TempDirectory dir;
    // Declared after dir, so the directory exists when the store is built and outlives it.
    PersonalStore store{dir / "my"};
};

TEST_F(HashSignature, SignsWithEachFamilyInProviderByteOrder) {
    struct Case {
        GostAlgorithm key;
        std::optional<GostAlgorithm> issuer;
        std::size_t hashSize;
    };
    // The hash size follows the signature algorithm. A 2001 key under a 2012-256 issuer uses 32
    // bytes, and so does an unknown issuer, matching the 2001 fallback of hashAlgorithmIdFor.
    for (const Case& c : {Case{kGost2001, std::nullopt, 32}, Case{kGost2012_256, std::nullopt, 32},
                          Case{kGost2012_512, std::nullopt, 64},
                          // the hash follows the signature algorithm, not the key
                          Case{kGost2001, kGost2012_256, 32}, Case{kGost2012_256, kGostUnknown, 32}}) {
        SCOPED_TRACE(c.key);
        auto made = makeTestCertificate({.keyAlgorithm = c.key, .issuerAlgorithm = c.issuer});
        auto certificate = stored(made);
        ASSERT_TRUE(certificate && certificate->keyProviderInfo());
        auto hash = randomBytes(c.hashSize).value();
        auto signed_ = signHashWithCertificateKey(
            certificate.get(), reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
        ASSERT_TRUE(signed_);
        const std::vector<unsigned char>& signature = *signed_;
        // The signature is twice the hash size: 64 bytes for 32-byte hashes, 128 for 64-byte ones.
        EXPECT_EQ(signature.size(), 2 * c.hashSize);
        EXPECT_TRUE(verifiesWithOpenSsl(*certificate, hash, signature));
        // The unreversed bytes are not a valid signature: the order matters.
        std::vector<unsigned char> unreversed(signature.rbegin(), signature.rend());
        // verifiesWithOpenSsl reverses again, so OpenSSL sees the provider order itself and must
        // refuse it.
        EXPECT_FALSE(verifiesWithOpenSsl(*certificate, hash, unreversed));
    }
}

TEST_F(HashSignature, RefusesMissingArgumentsAndWrongHashSizes) {
    auto made256 = makeTestCertificate({.keyAlgorithm = kGost2012_256});
    auto made512 = makeTestCertificate({.keyAlgorithm = kGost2012_512});
    // A 512-bit key under a 256-bit signature: the 256-bit hash does not fit the key.
    auto mixed = makeTestCertificate({.keyAlgorithm = kGost2012_512, .issuerAlgorithm = kGost2012_256});
    auto c256 = stored(made256);
    auto c512 = stored(made512);
    auto cMixed = stored(mixed);
    std::string hash(64, '\x5A');
    auto bytes = reinterpret_cast<const unsigned char*>(hash.data());
    struct Case {
        const Certificate* certificate;
        const unsigned char* hash;
        std::size_t length;
        std::uint32_t error;
    };
    // A null certificate gives kMissingArgument, while a null hash or zero length gives
    // 0xFFFFFFFF. Any other length than the family's hash size gives kBadLength. The mixed
    // certificate refuses 64 bytes by length, but takes 32 past the length check, where the
    // 512-bit key fails with kBadAlgorithm.
    for (const Case& c : {Case{nullptr, bytes, 32, crypto_error::kMissingArgument},
                          Case{c256.get(), nullptr, 32, 0xFFFFFFFFu}, Case{c256.get(), bytes, 0, 0xFFFFFFFFu},
                          Case{c256.get(), bytes, 1, crypto_error::kBadLength},
                          Case{c256.get(), bytes, 31, crypto_error::kBadLength},
                          Case{c256.get(), bytes, 33, crypto_error::kBadLength},
                          Case{c256.get(), bytes, 64, crypto_error::kBadLength},
                          Case{c512.get(), bytes, 32, crypto_error::kBadLength},
                          Case{c512.get(), bytes, 63, crypto_error::kBadLength},
                          Case{cMixed.get(), bytes, 64, crypto_error::kBadLength},
                          Case{cMixed.get(), bytes, 32, crypto_error::kBadAlgorithm}}) {
        SCOPED_TRACE(c.length);
        auto signature = signHashWithCertificateKey(c.certificate, c.hash, c.length);
        ASSERT_FALSE(signature);
        EXPECT_EQ(signature.error(), cryptoError(c.error));
    }
}

TEST_F(HashSignature, WithoutKeyProviderInformationFailsWithErrorZero) {
    auto made = makeTestCertificate();
    std::string hash(32, '\x01');
    // No key provider information, so the error number is 0.
    auto loose = made.certificate();  // read from a file, not from the store
    auto signature =
        signHashWithCertificateKey(loose.get(), reinterpret_cast<const unsigned char*>(hash.data()), 32);
    ASSERT_FALSE(signature);
    EXPECT_EQ(signature.error(), cryptoError(0));

    // A key file that vanished after the store was read.
    auto certificate = stored(made);
    // The certificate still names the key file, but the file is gone, which yields kBadKeyset.
    std::filesystem::remove(certificate->keyProviderInfo()->keyFile);
    signature = signHashWithCertificateKey(certificate.get(),
                                           reinterpret_cast<const unsigned char*>(hash.data()), 32);
    ASSERT_FALSE(signature);
    EXPECT_EQ(signature.error(), cryptoError(crypto_error::kBadKeyset));
}

TEST_F(HashSignature, EncryptedKeyAsksItsPasswordOnceAndReportsRefusals) {
    auto made = makeTestCertificate();
    std::string hash(32, '\x42');
    auto bytes = reinterpret_cast<const unsigned char*>(hash.data());
    {
        test::ScriptedInteraction importUi;
        importUi.passwords = {"секрет"};
        // The import decrypts the key and asks its password through importUi.
        ASSERT_TRUE(stored(made, made.encryptedKeyPem("секрет"), &importUi));
    }

    auto first = store.findByThumbprint(thumbprintOfDer(made.der));
    ASSERT_TRUE(first->keyProviderInfo() && first->keyProviderInfo()->encrypted);
    test::ScriptedInteraction ui;
    // A wrong password first, then the right one: a single call asks again after a refusal.
    ui.passwords = {"неверный", "секрет"};
    auto signature = signHashWithCertificateKey(first.get(), bytes, 32, &ui);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(verifiesWithOpenSsl(*first, hash, *signature));
    // The key stays with the certificate: no second question.
    ASSERT_TRUE(signHashWithCertificateKey(first.get(), bytes, 32, &ui));
    // Both passwords were used, and the second signing took none, because the unlocked key stays
    // with this certificate object.
    EXPECT_TRUE(ui.passwords.empty());

    struct Case {
        std::deque<std::optional<std::string>> passwords;
        bool withUi;
        std::uint32_t error;
    };
    // A nullopt answer cancels. In the second case the right password in fourth place is never
    // reached, because the call gives up with kWrongPassword first. With no Interaction at all,
    // there is nobody to ask, so the result is kSilentContext.
    for (const Case& c : {Case{{std::nullopt}, true, crypto_error::kCancelledByUser},
                          Case{{"a", "b", "c", "секрет"}, true, crypto_error::kWrongPassword},
                          Case{{}, false, crypto_error::kSilentContext}}) {
        // A fresh object from the store, so the key unlocked on first is not reused.
        auto fresh = store.findByThumbprint(thumbprintOfDer(made.der));
        test::ScriptedInteraction refusing;
        refusing.passwords = c.passwords;
        auto refused = signHashWithCertificateKey(fresh.get(), bytes, 32, c.withUi ? &refusing : nullptr);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), cryptoError(c.error));
    }
}

}  // namespace
}  // namespace quorvex
