// The software token through the standard interface only, as a client sees a
// maker's library.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "crypto/GostEngine.h"
#include "support/SoftTokenFixture.h"
#include "token/PKCSConnector.h"
#include "token/Pkcs11Gost.h"

namespace quorvex {
namespace {

using Bytes = std::vector<unsigned char>;
namespace gost = pkcs11;

// Copies a fixed-size OID array into a byte vector for attribute templates and DER building.
template <std::size_t N>
Bytes bytes(const gost::Oid<N>& oid) {
    return Bytes(oid.begin(), oid.end());
}

// Builds one DER element with a minimal length: short form under 128, 0x81 and one byte under 256,
// otherwise 0x82 and two bytes, high byte first. A 200-byte content gets 81 C8.
Bytes tlv(unsigned char tag, const Bytes& content) {
    Bytes out{tag};
    if (content.size() < 128) {
        out.push_back(static_cast<unsigned char>(content.size()));
    } else if (content.size() < 256) {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(content.size() >> 8));
        out.push_back(static_cast<unsigned char>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Joins the parts in the order given.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Verifies a token signature with OpenSSL over the SubjectPublicKeyInfo a
// certificate request would carry for the token's public key.
bool opensslVerifies(const Bytes& keyAlgorithm, const Bytes& paramSet, const Bytes& hashParams,
                     const Bytes& point, int digestNid, const Bytes& data, const Bytes& signature) {
    gostEngine();
    // The BIT STRING content is the unused-bits count 0 followed by the point wrapped in an OCTET
    // STRING.
    Bytes bitString = concat({Bytes{0x00}, tlv(0x04, point)});
    // The outer SEQUENCE holds the algorithm identifier, which holds the key algorithm OID and a
    // SEQUENCE of the parameter-set and hash OIDs, followed by the BIT STRING.
    Bytes spki =
        tlv(0x30, concat({tlv(0x30, concat({keyAlgorithm, tlv(0x30, concat({paramSet, hashParams}))})),
                          tlv(0x03, bitString)}));
    const unsigned char* p = spki.data();
    // A key OpenSSL cannot parse counts as not verified.
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The verify runs only if initialisation returned 1; any other result, including one for a
    // malformed signature, gives false.
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_get_digestbynid(digestNid), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
    // Context and key are freed on both outcomes.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// pValue is a non-const pointer in CK_ATTRIBUTE, so the cast lets templates point at constants and
// string literals.
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const void* value, std::size_t size) {
    return CK_ATTRIBUTE{type, const_cast<void*>(value), static_cast<CK_ULONG>(size)};
}

class SoftToken : public ::testing::Test {
protected:
    void SetUp() override {
        // The members are already built by now: the token exists and the connector knows its
        // library path. Loading must succeed, and the library's own initialisation must have
        // returned CKR_OK.
        ASSERT_TRUE(connector.load());
        ASSERT_EQ(connector.loadResult(), CKR_OK);
    }

    // Opens a read-write session on slot 0 by default; a failure is only reported, and the
    // returned handle then stays 0.
    CK_SESSION_HANDLE openSession(CK_SLOT_ID slot = 0, CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION) {
        CK_SESSION_HANDLE session = 0;
        EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_OpenSession, slot, flags, nullptr, nullptr, &session),
                  CKR_OK);
        return session;
    }

    // The PIN is taken by value because the PKCS#11 call wants a non-const pointer, which data()
    // on a non-const string gives.
    CK_RV login(CK_SESSION_HANDLE session, std::string pin) {
        return connector.call(&CK_FUNCTION_LIST::C_Login, session, CKU_USER,
                              reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                              static_cast<CK_ULONG>(pin.size()));
    }

    // A failure is only reported; the returned info is then all zero.
    CK_TOKEN_INFO tokenInfo(CK_SLOT_ID slot = 0) {
        CK_TOKEN_INFO info{};
        EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetTokenInfo, slot, &info), CKR_OK);
        return info;
    }

    // The key pair templates the wizard uses for a request.
    CK_RV generate(CK_SESSION_HANDLE session, CK_MECHANISM_TYPE mechanism, const Bytes& paramSet,
                   const Bytes& hashParams, const std::string& id, CK_OBJECT_HANDLE& pub,
                   CK_OBJECT_HANDLE& priv) {
        CK_OBJECT_CLASS pubClass = CKO_PUBLIC_KEY, privClass = CKO_PRIVATE_KEY;
        CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
        CK_ATTRIBUTE pubTemplate[] = {attr(CKA_CLASS, &pubClass, sizeof pubClass),
                                      attr(CKA_TOKEN, &yes, 1),
                                      attr(CKA_GOSTR3410_PARAMS, paramSet.data(), paramSet.size()),
                                      attr(CKA_GOSTR3411_PARAMS, hashParams.data(), hashParams.size()),
                                      attr(CKA_ID, id.data(), id.size()),
                                      attr(CKA_LABEL, id.data(), id.size()),
                                      attr(CKA_PRIVATE, &no, 1),
                                      attr(CKA_DERIVE, &yes, 1),
                                      attr(CKA_VERIFY, &yes, 1)};
        CK_ATTRIBUTE privTemplate[] = {attr(CKA_CLASS, &privClass, sizeof privClass),
                                       attr(CKA_TOKEN, &yes, 1),
                                       attr(CKA_GOSTR3410_PARAMS, paramSet.data(), paramSet.size()),
                                       attr(CKA_GOSTR3411_PARAMS, hashParams.data(), hashParams.size()),
                                       attr(CKA_ID, id.data(), id.size()),
                                       attr(CKA_LABEL, id.data(), id.size()),
                                       attr(CKA_PRIVATE, &yes, 1),
                                       attr(CKA_DERIVE, &yes, 1),
                                       attr(CKA_SIGN, &yes, 1)};
        CK_MECHANISM mech{mechanism, nullptr, 0};
        // The counts of 9 must match both template arrays; adding an attribute means changing them
        // too.
        return connector.call(&CK_FUNCTION_LIST::C_GenerateKeyPair, session, &mech, pubTemplate, 9UL,
                              privTemplate, 9UL, &pub, &priv);
    }

    // Follows the two-call convention: the first call with no buffer returns the length, and the
    // second fills a buffer of that size. rv, when given, receives the result of the last call
    // made; a failing first call returns an empty vector.
    Bytes attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                    CK_RV* rv = nullptr) {
        CK_ATTRIBUTE a{type, nullptr, 0};
        CK_RV r = connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, 1UL);
        if (rv) *rv = r;
        if (r != CKR_OK) return {};
        Bytes value(a.ulValueLen);
        a.pValue = value.data();
        r = connector.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, object, &a, 1UL);
        if (rv) *rv = r;
        return value;
    }

    // Collects matching handles one at a time until the token returns none or an error. An empty
    // template matches every object the session can see. After a successful init the search is
    // always finalised, so the session is free for the next search.
    std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> wanted) {
        std::vector<CK_OBJECT_HANDLE> found;
        if (connector.call(&CK_FUNCTION_LIST::C_FindObjectsInit, session, wanted.data(),
                           static_cast<CK_ULONG>(wanted.size())) != CKR_OK)
            return found;
        CK_OBJECT_HANDLE handle;
        CK_ULONG count = 0;
        while (connector.call(&CK_FUNCTION_LIST::C_FindObjects, session, &handle, 1UL, &count) == CKR_OK &&
               count)
            found.push_back(handle);
        EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_FindObjectsFinal, session), CKR_OK);
        return found;
    }

    test::SoftTokenFixture tokens;
    // Members initialise in declaration order: tokens exists first, then the token is created,
    // then connector is built from the library path.
    std::string rutoken = tokens.createToken(TokenFamily::Rutoken, {"--serial", "0A1B2C3D"});
    PKCSConnector connector{tokens.libraryPath(TokenFamily::Rutoken), TokenFamily::Rutoken};
};

TEST_F(SoftToken, DescribesSlotsAndTokenInTheFamilyFlavour) {
    CK_ULONG count = 0;
    // Four slots exist, and only one of them holds a token.
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetSlotList, CK_FALSE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetSlotList, CK_TRUE, nullptr, &count), CKR_OK);
    ASSERT_EQ(count, 1u);
    CK_SLOT_ID slot = 99;
    CK_ULONG small = 0;
    // A buffer counted as 0 entries gives CKR_BUFFER_TOO_SMALL and writes back the needed count,
    // 1.
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetSlotList, CK_TRUE, &slot, &small), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, 1u);
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetSlotList, CK_TRUE, &slot, &count), CKR_OK);
    EXPECT_EQ(slot, 0u);

    CK_SLOT_INFO slotInfo{};
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetSlotInfo, 0UL, &slotInfo), CKR_OK);
    EXPECT_TRUE(slotInfo.flags & CKF_TOKEN_PRESENT);
    // PKCS#11 text fields are fixed width and padded with blanks, not terminated, so a set number
    // of bytes is compared.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slotInfo.slotDescription), 20), "Aktiv Rutoken ECP 0 ");

    CK_TOKEN_INFO info = tokenInfo();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.model), 16), "Rutoken ECP     ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.serialNumber), 16), "0A1B2C3D        ");
    // The default token reports hardware major version 20 and 65536 bytes of public memory, all
    // free while the token is empty.
    EXPECT_EQ(info.hardwareVersion.major, 20);
    EXPECT_EQ(info.ulTotalPublicMemory, 65536u);
    EXPECT_EQ(info.ulFreePublicMemory, 65536u);
    EXPECT_TRUE(info.flags & CKF_LOGIN_REQUIRED);

    CK_TOKEN_INFO empty{};
    // Slot 1 exists but holds no token; slot 7 is past the four slots.
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetTokenInfo, 1UL, &empty), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetTokenInfo, 7UL, &empty), CKR_SLOT_ID_INVALID);

    CK_ULONG mechanisms = 0;
    // The same two-call pattern: a null list returns the count, then the list is filled.
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetMechanismList, 0UL, nullptr, &mechanisms), CKR_OK);
    std::vector<CK_MECHANISM_TYPE> list(mechanisms);
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetMechanismList, 0UL, list.data(), &mechanisms), CKR_OK);
    // Both the older and the 2012 GOST generation and signing mechanisms must be offered.
    for (CK_MECHANISM_TYPE m :
         {CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410_WITH_GOSTR3411, gost::CKM_GOSTR3410_512_KEY_PAIR_GEN,
          gost::CKM_GOSTR3410_WITH_GOSTR3411_12_256, gost::CKM_GOSTR3410_WITH_GOSTR3411_12_512})
        EXPECT_NE(std::find(list.begin(), list.end(), m), list.end()) << std::hex << m;
    CK_MECHANISM_INFO mechanismInfo{};
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetMechanismInfo, 0UL, gost::CKM_GOSTR3410_512_KEY_PAIR_GEN,
                             &mechanismInfo),
              CKR_OK);
    EXPECT_TRUE(mechanismInfo.flags & CKF_GENERATE_KEY_PAIR);
}

// One algorithm: how keys are made and with which parameter OIDs, the signing mechanism, the DER
// key algorithm OID and the digest NID OpenSSL needs to check a signature, and the point size,
// which is also the signature size.
struct AlgorithmCase {
    const char* name;
    CK_MECHANISM_TYPE generate;
    Bytes paramSet;
    Bytes hashParams;
    CK_MECHANISM_TYPE sign;
    Bytes keyAlgorithm;
    int digestNid;
    std::size_t pointSize;
};

// The three algorithms with the parameter sets the wizard asks for.
std::vector<AlgorithmCase> algorithmCases() {
    return {
        {"gost2001",
         CKM_GOSTR3410_KEY_PAIR_GEN,
         bytes(gost::kCryptoProXchA),
         bytes(gost::kGostR3411_94CryptoPro),
         CKM_GOSTR3410_WITH_GOSTR3411,
         {0x06, 0x06, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x13},
         NID_id_GostR3411_94,
         64},
        {"gost2012-256",
         CKM_GOSTR3410_KEY_PAIR_GEN,
         bytes(gost::kCryptoProA),
         bytes(gost::kStreebog256),
         gost::CKM_GOSTR3410_WITH_GOSTR3411_12_256,
         {0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x01, 0x01},
         NID_id_GostR3411_2012_256,
         64},
        {"gost2012-512",
         gost::CKM_GOSTR3410_512_KEY_PAIR_GEN,
         bytes(gost::kTc26_512A),
         bytes(gost::kStreebog512),
         gost::CKM_GOSTR3410_WITH_GOSTR3411_12_512,
         {0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x01, 0x02},
         NID_id_GostR3411_2012_512,
         128},
    };
}

TEST_F(SoftToken, SignaturesMadeOnTheTokenVerifyWithOpenSsl) {
    CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session, "24681357"), CKR_OK);
    const std::string text = "CertificationRequestInfo stand-in";
    Bytes data(text.begin(), text.end());
    for (const auto& c : algorithmCases()) {
        SCOPED_TRACE(c.name);
        CK_OBJECT_HANDLE pub = 0, priv = 0;
        ASSERT_EQ(generate(session, c.generate, c.paramSet, c.hashParams, c.name, pub, priv), CKR_OK);
        // The public key's CKA_VALUE is the raw point, without the OCTET STRING wrapper that
        // opensslVerifies adds.
        Bytes point = attribute(session, pub, CKA_VALUE);
        ASSERT_EQ(point.size(), c.pointSize);
        // The parameter set reads back exactly as it was given at generation.
        EXPECT_EQ(attribute(session, pub, CKA_GOSTR3410_PARAMS), c.paramSet);

        CK_MECHANISM mech{c.sign, nullptr, 0};
        ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_SignInit, session, &mech, priv), CKR_OK);
        // A null buffer only asks for the length and leaves the signing operation active for the
        // calls that follow.
        CK_ULONG length = 0;
        ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_Sign, session, data.data(), CK_ULONG(data.size()),
                                 nullptr, &length),
                  CKR_OK);
        ASSERT_EQ(length, c.pointSize);
        Bytes signature(length);
        // One byte short must give CKR_BUFFER_TOO_SMALL and still keep the operation, since the
        // next call signs under the same initialisation.
        CK_ULONG tooShort = length - 1;
        EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_Sign, session, data.data(), CK_ULONG(data.size()),
                                 signature.data(), &tooShort),
                  CKR_BUFFER_TOO_SMALL);
        ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_Sign, session, data.data(), CK_ULONG(data.size()),
                                 signature.data(), &length),
                  CKR_OK);
        // OpenSSL checks the token's signature over the same data, so the point and signature
        // formats must be the ones OpenSSL's GOST support reads.
        EXPECT_TRUE(
            opensslVerifies(c.keyAlgorithm, c.paramSet, c.hashParams, point, c.digestNid, data, signature));
        Bytes tampered = data;
        // Flipping one bit of the data must make verification fail.
        tampered[0] ^= 1;
        EXPECT_FALSE(opensslVerifies(c.keyAlgorithm, c.paramSet, c.hashParams, point, c.digestNid, tampered,
                                     signature));

        // The token verifies its own signatures too.
        ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_VerifyInit, session, &mech, pub), CKR_OK);
        EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_Verify, session, data.data(), CK_ULONG(data.size()),
                                 signature.data(), length),
                  CKR_OK);
    }
}

TEST_F(SoftToken, RefusesKeysAndMechanismsThatDoNotFit) {
    CK_SESSION_HANDLE session = openSession();
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    // Key generation is refused before login.
    EXPECT_EQ(generate(session, CKM_GOSTR3410_KEY_PAIR_GEN, bytes(gost::kCryptoProA),
                       bytes(gost::kStreebog256), "k", pub, priv),
              CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(login(session, "24681357"), CKR_OK);
    // A 512-bit parameter set with the 256-bit generator, an unknown set.
    EXPECT_EQ(generate(session, CKM_GOSTR3410_KEY_PAIR_GEN, bytes(gost::kTc26_512A),
                       bytes(gost::kStreebog512), "k", pub, priv),
              CKR_TEMPLATE_INCONSISTENT);
    // 06 01 01 is a well-formed but unknown OID, so the value itself is reported invalid rather
    // than inconsistent with the generator.
    EXPECT_EQ(generate(session, CKM_GOSTR3410_KEY_PAIR_GEN, Bytes{0x06, 0x01, 0x01},
                       bytes(gost::kStreebog256), "k", pub, priv),
              CKR_ATTRIBUTE_VALUE_INVALID);
    ASSERT_EQ(generate(session, CKM_GOSTR3410_KEY_PAIR_GEN, bytes(gost::kCryptoProA),
                       bytes(gost::kStreebog256), "k", pub, priv),
              CKR_OK);
    CK_MECHANISM wide{gost::CKM_GOSTR3410_WITH_GOSTR3411_12_512, nullptr, 0};
    // A 256-bit key under the 512-bit signing mechanism is a key type mismatch, and so is signing
    // with the public key. An RSA mechanism, which the token does not offer, is invalid outright.
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_SignInit, session, &wide, priv), CKR_KEY_TYPE_INCONSISTENT);
    CK_MECHANISM unknown{CKM_SHA256_RSA_PKCS, nullptr, 0};
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_SignInit, session, &unknown, priv), CKR_MECHANISM_INVALID);
    CK_MECHANISM fits{gost::CKM_GOSTR3410_WITH_GOSTR3411_12_256, nullptr, 0};
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_SignInit, session, &fits, pub), CKR_KEY_TYPE_INCONSISTENT);

    // A token offering only GOST R 34.10-2001 has no 512-bit generator.
    tokens.createToken(TokenFamily::Rutoken, {"--mechanisms", "gost2001", "--slot", "1"});
    CK_SESSION_HANDLE other = openSession(1);
    ASSERT_EQ(login(other, "24681357"), CKR_OK);
    EXPECT_EQ(generate(other, gost::CKM_GOSTR3410_512_KEY_PAIR_GEN, bytes(gost::kTc26_512A),
                       bytes(gost::kStreebog512), "k", pub, priv),
              CKR_MECHANISM_INVALID);
}

TEST_F(SoftToken, PinRetryCounterSetsFlagsAndLocks) {
    // The retry limit and counter are both set to 3 on the existing token before the session
    // opens.
    tokens.setToken(TokenFamily::Rutoken, rutoken, {"max-pin-retries=3", "user-pin-retries=3"});
    CK_SESSION_HANDLE session = openSession();
    EXPECT_EQ(tokenInfo().flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED),
              0u);
    EXPECT_EQ(login(session, "00000000"), CKR_PIN_INCORRECT);
    // The counter going from 3 to 2 sets only COUNT_LOW.
    EXPECT_EQ(tokenInfo().flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY), CKF_USER_PIN_COUNT_LOW);
    // The right PIN resets the counter.
    ASSERT_EQ(login(session, "24681357"), CKR_OK);
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_Logout, session), CKR_OK);
    // After the right PIN the counter is back at 3, and COUNT_LOW clears.
    EXPECT_EQ(tokenInfo().flags & CKF_USER_PIN_COUNT_LOW, 0u);

    EXPECT_EQ(login(session, "00000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(login(session, "00000000"), CKR_PIN_INCORRECT);
    // With one try left, FINAL_TRY is set.
    EXPECT_TRUE(tokenInfo().flags & CKF_USER_PIN_FINAL_TRY);
    EXPECT_EQ(login(session, "00000000"), CKR_PIN_INCORRECT);
    // At 0 the PIN locks, and even the right PIN is then refused.
    EXPECT_TRUE(tokenInfo().flags & CKF_USER_PIN_LOCKED);
    EXPECT_EQ(login(session, "24681357"), CKR_PIN_LOCKED);
}

TEST_F(SoftToken, ChangedPinAndSecondLoginAnswerAsTheStandardSays) {
    CK_SESSION_HANDLE session = openSession();
    // The new PIN is Cyrillic text, so its UTF-8 byte count, which is what is passed, exceeds its
    // character count.
    std::string oldPin = "24681357", newPin = "пин-код";
    ASSERT_EQ(login(session, oldPin), CKR_OK);
    EXPECT_EQ(login(session, oldPin), CKR_USER_ALREADY_LOGGED_IN);
    // The PIN is changed from inside the logged-in user session; afterwards the old PIN is
    // rejected.
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_SetPIN, session,
                             reinterpret_cast<CK_UTF8CHAR_PTR>(oldPin.data()), CK_ULONG(oldPin.size()),
                             reinterpret_cast<CK_UTF8CHAR_PTR>(newPin.data()), CK_ULONG(newPin.size())),
              CKR_OK);
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_Logout, session), CKR_OK);
    // A second logout finds no user logged in.
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_Logout, session), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(login(session, oldPin), CKR_PIN_INCORRECT);
    EXPECT_EQ(login(session, newPin), CKR_OK);
}

TEST_F(SoftToken, ObjectsPersistAndPrivateOnesStayHiddenWithoutLogin) {
    CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session, "24681357"), CKR_OK);
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    ASSERT_EQ(generate(session, CKM_GOSTR3410_KEY_PAIR_GEN, bytes(gost::kCryptoProA),
                       bytes(gost::kStreebog256), "container", pub, priv),
              CKR_OK);
    CK_RV rv = CKR_OK;
    // The private key's value cannot be read.
    attribute(session, priv, CKA_VALUE, &rv);
    EXPECT_EQ(rv, CKR_ATTRIBUTE_SENSITIVE);
    // While logged in, both keys of the pair are visible.
    EXPECT_EQ(find(session, {}).size(), 2u);

    // After the library is finalised and loaded again the keys are still there.
    connector.unload();
    ASSERT_TRUE(connector.load());
    session = openSession();
    // Without login only the public key is visible, and the old private handle is no longer valid.
    EXPECT_EQ(find(session, {}).size(), 1u);  // only the public key
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    EXPECT_TRUE(find(session, {attr(CKA_CLASS, &privateClass, sizeof privateClass)}).empty());
    attribute(session, priv, CKA_LABEL, &rv);
    EXPECT_EQ(rv, CKR_OBJECT_HANDLE_INVALID);
    ASSERT_EQ(login(session, "24681357"), CKR_OK);
    // After login the private key is found again by class and by its id, 9 bytes: "container"
    // without a terminator.
    auto found =
        find(session, {attr(CKA_CLASS, &privateClass, sizeof privateClass), attr(CKA_ID, "container", 9)});
    ASSERT_EQ(found.size(), 1u);
    // The label set at generation survived the reload.
    EXPECT_EQ(attribute(session, found[0], CKA_LABEL), Bytes({'c', 'o', 'n', 't', 'a', 'i', 'n', 'e', 'r'}));
}

TEST_F(SoftToken, CertificatesTakeMemoryUntilTheTokenIsFull) {
    // Memory is limited to 6000 bytes, which holds two 2000-byte certificates with their overhead
    // but not three.
    tokens.setToken(TokenFamily::Rutoken, rutoken, {"total-memory=6000"});
    CK_SESSION_HANDLE session = openSession();
    Bytes certificate(2000, 0x5A);
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE type = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE tmpl[] = {
        attr(CKA_CLASS, &cls, sizeof cls), attr(CKA_CERTIFICATE_TYPE, &type, sizeof type),
        attr(CKA_TOKEN, &yes, 1),          attr(CKA_ID, "c", 1),
        attr(CKA_LABEL, "c", 1),           attr(CKA_VALUE, certificate.data(), certificate.size())};
    CK_OBJECT_HANDLE object = 0;
    // Creating a token object needs a login, even for a certificate.
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_CreateObject, session, tmpl, 6UL, &object),
              CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(login(session, "24681357"), CKR_OK);
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_CreateObject, session, tmpl, 6UL, &object), CKR_OK);
    CK_ULONG afterOne = tokenInfo().ulFreePublicMemory;
    // Less than 4000 left shows that the object costs more than its 2000 value bytes.
    EXPECT_LT(afterOne, 4000u);
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_CreateObject, session, tmpl, 6UL, &object), CKR_OK);
    EXPECT_LT(tokenInfo().ulFreePublicMemory, afterOne);
    // A third certificate does not fit.
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_CreateObject, session, tmpl, 6UL, &object),
              CKR_DEVICE_MEMORY);
    // The certificate's value reads back intact.
    EXPECT_EQ(attribute(session, object, CKA_VALUE), certificate);
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_DestroyObject, session, object), CKR_OK);
    // Destroying the certificate returns exactly the memory it took.
    EXPECT_EQ(tokenInfo().ulFreePublicMemory, afterOne);
    // One certificate remains.
    EXPECT_EQ(find(session, {attr(CKA_CLASS, &cls, sizeof cls)}).size(), 1u);
}

TEST_F(SoftToken, ReportsFreeMemoryAsUnavailableWhenConfigured) {
    tokens.setToken(TokenFamily::Rutoken, rutoken, {"total-memory=unavailable"});
    // With this setting the free-memory figure becomes CK_UNAVAILABLE_INFORMATION.
    EXPECT_EQ(tokenInfo().ulFreePublicMemory, CK_UNAVAILABLE_INFORMATION);
}

TEST_F(SoftToken, SlotEventsFollowInsertionAndRemoval) {
    CK_SLOT_ID slot = 99;
    // A non-blocking wait with nothing changed reports CKR_NO_EVENT.
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_WaitForSlotEvent, CKF_DONT_BLOCK, &slot, nullptr),
              CKR_NO_EVENT);
    std::string second = tokens.createToken(TokenFamily::Rutoken, {"--slot", "2"});
    // Creating a token in slot 2 gives one event naming that slot; once read, the event is
    // consumed.
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_WaitForSlotEvent, CKF_DONT_BLOCK, &slot, nullptr), CKR_OK);
    EXPECT_EQ(slot, 2u);
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_WaitForSlotEvent, CKF_DONT_BLOCK, &slot, nullptr),
              CKR_NO_EVENT);

    // A session on a token that is pulled out is gone with it.
    CK_SESSION_HANDLE session = openSession();
    // Removing the token ends its sessions and queues an event for slot 0.
    tokens.remove(TokenFamily::Rutoken, rutoken);
    CK_SESSION_INFO info{};
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_GetSessionInfo, session, &info), CKR_DEVICE_REMOVED);
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_WaitForSlotEvent, CKF_DONT_BLOCK, &slot, nullptr), CKR_OK);
    EXPECT_EQ(slot, 0u);

    // A blocking wait returns when a token arrives. It is not made through
    // the connector, whose lock it would hold for the whole wait.
    CK_FUNCTION_LIST* functions = nullptr;
    // RTLD_NOLOAD hands back the library copy the connector already loaded and initialised, rather
    // than loading another.
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(
        dlsym(dlopen(tokens.libraryPath(TokenFamily::Rutoken).c_str(), RTLD_NOW | RTLD_NOLOAD),
              "C_GetFunctionList"));
    ASSERT_NE(getList, nullptr);
    getList(&functions);
    // The insert waits 200 ms, so the main thread is already blocked in the wait when the token
    // arrives.
    std::thread inserter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        tokens.insert(TokenFamily::Rutoken, rutoken, 0);
    });
    CK_SLOT_ID arrived = 99;
    // Flags of 0 make the wait block until an event.
    EXPECT_EQ(functions->C_WaitForSlotEvent(0, &arrived, nullptr), CKR_OK);
    // The thread is joined before the check, so it never outlives the fixture it uses.
    inserter.join();
    EXPECT_EQ(arrived, 0u);
    // Each dlopen with RTLD_NOLOAD raises the reference count, and this dlclose gives one back.
    dlclose(dlopen(tokens.libraryPath(TokenFamily::Rutoken).c_str(), RTLD_NOW | RTLD_NOLOAD));
}

TEST_F(SoftToken, DigestsFollowTheLengthConvention) {
    CK_SESSION_HANDLE session = openSession();
    CK_MECHANISM mech{gost::CKM_GOSTR3411_12_256, nullptr, 0};
    // RFC 6986 example M1 (the digest is printed there in reverse byte order).
    const std::string m1 = "012345678901234567890123456789012345678901234567890123456789012";
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_DigestInit, session, &mech), CKR_OK);
    // A null buffer asks only for the length, 32 bytes for the 256-bit digest, and keeps the
    // operation.
    CK_ULONG length = 0;
    auto* data = reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(m1.data()));
    ASSERT_EQ(
        connector.call(&CK_FUNCTION_LIST::C_Digest, session, data, CK_ULONG(m1.size()), nullptr, &length),
        CKR_OK);
    ASSERT_EQ(length, 32u);
    Bytes digest(length);
    ASSERT_EQ(connector.call(&CK_FUNCTION_LIST::C_Digest, session, data, CK_ULONG(m1.size()), digest.data(),
                             &length),
              CKR_OK);
    // Only the first and the last byte are checked.
    EXPECT_EQ(digest[0], 0x9d);
    EXPECT_EQ(digest[31], 0x00);
    // A completed C_Digest ends the operation, so C_DigestFinal has nothing to finish.
    EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_DigestFinal, session, digest.data(), &length),
              CKR_OPERATION_NOT_INITIALIZED);
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace {

// What an interrupted write leaves behind (a half-written file beside the
// one it was to replace) must not disturb the token.
TEST_F(SoftToken, LeftoversOfAnInterruptedWriteAreIgnored) {
    CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session, "24681357"), CKR_OK);
    CK_OBJECT_HANDLE pub = 0, priv = 0;
    ASSERT_EQ(generate(session, CKM_GOSTR3410_KEY_PAIR_GEN, bytes(gost::kCryptoProA),
                       bytes(gost::kStreebog256), "k", pub, priv),
              CKR_OK);
    // Free memory is recorded after one key pair, so any space counted for the leftovers would
    // show.
    CK_ULONG free = tokenInfo().ulFreePublicMemory;
    std::string dir = tokens.folder(TokenFamily::Rutoken) + "/" + rutoken;
    // Neither name is a file the token reads, so the garbage object record and the label inside
    // these files must be ignored.
    std::ofstream(dir + "/objects/3.obj.x7Gq2a", std::ios::binary) << "QVXOBJ1\n\x01\x00";
    std::ofstream(dir + "/token.conf.Zr81pQ") << "label=torn";

    CK_TOKEN_INFO info = tokenInfo();
    // The label still comes from token.conf, not from the leftover.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.label), 11), "Rutoken ECP");
    EXPECT_EQ(info.ulFreePublicMemory, free);
    // Still two objects: the torn file is not counted as one.
    EXPECT_EQ(find(session, {}).size(), 2u);
    // The next object gets a fresh number and the token keeps working.
    ASSERT_EQ(generate(session, CKM_GOSTR3410_KEY_PAIR_GEN, bytes(gost::kCryptoProA),
                       bytes(gost::kStreebog256), "k2", pub, priv),
              CKR_OK);
    // Two key pairs make four objects.
    EXPECT_EQ(find(session, {}).size(), 4u);
}

}  // namespace
}  // namespace quorvex
