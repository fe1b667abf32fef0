/*
 * Tests the token layer that builds key-pair templates, reads public keys, finds key pairs by
 * identifier, writes issued certificates next to their keys and judges how well a private key is
 * protected. Every test talks PKCS#11 to a software token through a PKCSConnector. KeyOnToken
 * gives a logged-in session for generating pairs. The WriteCertificate fixture first creates a
 * signed request on the token, then has TestCa issue a certificate for it, so each of its tests
 * starts with a matching key pair. TokenWithKeyProtection sets the software module's options on
 * private keys and on refused or unreported attributes, so the protection checks can be driven
 * case by case.
 */
#include "common/Base64.h"
#include "token/TokenObjects.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>

#include "TokenRequestSupport.h"
#include "common/OpenSslPtr.h"
#include "crypto/GostEngine.h"
#include "reqsys/ResultDocuments.h"
#include "request/EncodeErrors.h"
#include "support/TokenOutcome.h"
#include "token/RequestAssembly.h"
#include "token/TokenObjectErrors.h"

namespace quorvex {
namespace {

using test::ScriptedInteraction;
using test::TokenUnderTest;

// Copies exactly ulValueLen bytes from pValue, so the value may hold zero bytes.
std::string attributeBytes(const CK_ATTRIBUTE& a) {
    return std::string(static_cast<const char*>(a.pValue), a.ulValueLen);
}

// Builds the string from an iterator range, which keeps embedded zero bytes that a C string
// literal would cut off.
std::string bytes(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

TEST(KeyPairTemplates, ParameterSetsAndMechanismPerAlgorithm) {
    struct Case {
        GostAlgorithm algorithm;
        CK_MECHANISM_TYPE mechanism;
        std::string signatureSet, hashSet;
    };
    // kGostUnknown expects the same mechanism and parameter sets as kGost2001.
    const Case cases[] = {
        {kGost2001, 0x1200, bytes({0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x24, 0x00}),
         bytes({0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x01})},
        {kGostUnknown, 0x1200, bytes({0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x24, 0x00}),
         bytes({0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x01})},
        {kGost2012_256, 0x1200, bytes({0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01}),
         bytes({0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02})},
        {kGost2012_512, 0xD4321005, bytes({0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01}),
         bytes({0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x03})},
    };
    // The indexed checks below (2 to 6, 9, 10) depend on these exact orders, so reordering a
    // template means updating those indices too.
    const std::vector<CK_ATTRIBUTE_TYPE> publicOrder = {
        CKA_CLASS,  CKA_TOKEN, CKA_GOSTR3410_PARAMS, CKA_GOSTR3411_PARAMS, CKA_ID, CKA_LABEL, CKA_PRIVATE,
        CKA_DERIVE, CKA_VERIFY};
    const std::vector<CK_ATTRIBUTE_TYPE> privateOrder = {
        CKA_CLASS,  CKA_TOKEN, CKA_GOSTR3410_PARAMS, CKA_GOSTR3411_PARAMS, CKA_ID, CKA_LABEL, CKA_PRIVATE,
        CKA_DERIVE, CKA_SIGN,  CKA_SENSITIVE,        CKA_EXTRACTABLE};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        // Positions 4 and 5 show that CKA_ID takes the second argument and CKA_LABEL the third.
        KeyPairTemplates t(c.algorithm, "Контейнер", "label");
        EXPECT_EQ(t.mechanism.mechanism, c.mechanism);
        EXPECT_EQ(t.mechanism.pParameter, nullptr);
        std::vector<CK_ATTRIBUTE_TYPE> order;
        for (const auto& a : t.publicKey) order.push_back(a.type);
        EXPECT_EQ(order, publicOrder);
        order.clear();
        for (const auto& a : t.privateKey) order.push_back(a.type);
        EXPECT_EQ(order, privateOrder);
        for (const auto* list : {&t.publicKey, &t.privateKey}) {
            EXPECT_EQ(attributeBytes((*list)[2]), c.signatureSet);
            EXPECT_EQ(attributeBytes((*list)[3]), c.hashSet);
            EXPECT_EQ(attributeBytes((*list)[4]), "Контейнер");
            EXPECT_EQ(attributeBytes((*list)[5]), "label");
            // The class attribute holds a CK_ULONG, so its length must be sizeof(CK_ULONG).
            EXPECT_EQ((*list)[0].ulValueLen, sizeof(CK_ULONG));
        }
        EXPECT_EQ(*static_cast<CK_ULONG*>(t.publicKey[0].pValue), CKO_PUBLIC_KEY);
        EXPECT_EQ(*static_cast<CK_ULONG*>(t.privateKey[0].pValue), CKO_PRIVATE_KEY);
        // Index 6 is CKA_PRIVATE: false for the public key, true for the private one.
        EXPECT_EQ(*static_cast<CK_BBOOL*>(t.publicKey[6].pValue), CK_FALSE);
        EXPECT_EQ(*static_cast<CK_BBOOL*>(t.privateKey[6].pValue), CK_TRUE);
        EXPECT_EQ(*static_cast<CK_BBOOL*>(t.privateKey[9].pValue), CK_TRUE);    // sensitive
        EXPECT_EQ(*static_cast<CK_BBOOL*>(t.privateKey[10].pValue), CK_FALSE);  // not extractable
    }
}

// A key pair on a logged-in software token.
struct KeyOnToken {
    // Members are built in declaration order, and session takes token's connector and slot, so
    // token has to come first.
    TokenUnderTest token{TokenFamily::Rutoken};
    ScriptedInteraction ui;
    TokenSession session{token.connector(), token.slot()};
    // A failed login is recorded, but construction goes on, so later calls fail with their own
    // errors.
    KeyOnToken() { EXPECT_EQ(test::tokenOutcome(session.login(ui)), CKR_OK); }
    CK_OBJECT_HANDLE generate(GostAlgorithm algorithm, const std::string& id) {
        // The id serves as both identifier and label.
        auto keys = generateKeyPair(token.connector(), algorithm, session.handle(), id, id);
        EXPECT_EQ(test::tokenOutcome(keys), CKR_OK);
        // On failure it returns CK_INVALID_HANDLE, so callers always get a handle.
        return keys ? keys->publicKey : CK_INVALID_HANDLE;
    }
};

TEST(TokenObjects, PublicKeyInfoAndPointSizes) {
    KeyOnToken t;
    // Both pairs live in one session, so each read below can mix a handle with the wrong
    // algorithm.
    const CK_OBJECT_HANDLE key256 = t.generate(kGost2012_256, "a");
    const CK_OBJECT_HANDLE key512 = t.generate(kGost2012_512, "b");
    auto info256 = readPublicKeyInfo(t.token.connector(), kGost2012_256, t.session.handle(), key256);
    auto info512 = readPublicKeyInfo(t.token.connector(), kGost2012_512, t.session.handle(), key512);
    ASSERT_TRUE(info256 && info512);
    // Each info must contain the byte sequence expected for its key size; the two sequences differ
    // in their length bytes.
    EXPECT_NE(info256->find(bytes({0x03, 0x43, 0x00, 0x04, 0x40})), std::string::npos);
    EXPECT_NE(info512->find(bytes({0x03, 0x81, 0x84, 0x00, 0x04, 0x81, 0x80})), std::string::npos);

    // A point of the other size is refused, whatever the token says.
    auto point = readPublicKeyPoint(t.token.connector(), kGost2012_512, t.session.handle(), key256);
    ASSERT_FALSE(point);
    EXPECT_EQ(point.error(), encoderError(kErrorPublicKeyValue));
    auto info = readPublicKeyInfo(t.token.connector(), kGost2012_256, t.session.handle(), key512);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), encoderError(kErrorPublicKeyValue));
    // Handle 0 goes through to the token, which answers CKR_KEY_HANDLE_INVALID.
    EXPECT_EQ(
        test::tokenOutcome(readPublicKeyInfo(t.token.connector(), kGost2012_256, t.session.handle(), 0)),
        CKR_KEY_HANDLE_INVALID);
}

TEST(TokenObjects, FindPublicKey) {
    KeyOnToken t;
    auto& c = t.token.connector();
    // The key found, 0 for none; a failed search fails the test.
    auto found = [&](const std::optional<std::string>& identifier) -> CK_OBJECT_HANDLE {
        auto key = findPublicKey(c, t.session.handle(), identifier);
        EXPECT_EQ(test::tokenOutcome(key), CKR_OK);
        // A failed search returns 1 rather than 0, so the expectations of 0 fail as well.
        return key ? key->value_or(0) : 1;
    };
    // An empty token yields no key and no error.
    EXPECT_EQ(found(std::nullopt), 0u);
    t.generate(kGost2001, "VPKO-0001");
    t.generate(kGost2001, "");
    EXPECT_EQ(found(std::nullopt), 0u);  // ViPNet containers and keys without identifier do not count
    const CK_OBJECT_HANDLE ours = t.generate(kGost2001, "KWQ-1");
    // Once a key with an identifier like this exists, the unfiltered search returns it.
    EXPECT_EQ(found(std::nullopt), ours);
    EXPECT_EQ(found(std::string("KWQ-1")), ours);
    // An unknown identifier gives "none found" and not an error.
    EXPECT_EQ(found(std::string("KWQ-2")), 0u);
    // Named explicitly, the key excluded from the unfiltered search is still found.
    EXPECT_NE(found(std::string("VPKO-0001")), 0u);
}

// A GOST test CA issuing certificates for requests or bare keys.
class TestCa {
public:
    // Generates the CA's own 2012-256 key, parameter set A, through gostEngine(); the tests assert
    // that the engine exists before building one.
    TestCa() {
        EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, gostEngine()));
        EVP_PKEY_keygen_init(ctx.get());
        EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "A");
        EVP_PKEY* raw = nullptr;
        EVP_PKEY_keygen(ctx.get(), &raw);
        key_.reset(raw);
    }
    // A certificate over `publicKey` as DER.
    std::string issue(EVP_PKEY* publicKey, long serial) const {
        X509Ptr x(X509_new());
        // Version 2 is X.509 v3, since OpenSSL counts versions from zero.
        X509_set_version(x.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
        X509_NAME* name = X509_get_subject_name(x.get());
        // The subject is always CN=Иванов, whatever the request says, and the subject checks in
        // the tests compare against that.
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Иванов"), -1, -1, 0);
        X509_NAME* issuer = X509_get_issuer_name(x.get());
        X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("Test CA"), -1, -1, 0);
        X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
        // Valid from now for 86400 seconds, one day.
        X509_gmtime_adj(X509_getm_notAfter(x.get()), 86400);
        X509_set_pubkey(x.get(), publicKey);
        EXPECT_GT(X509_sign(x.get(), key_.get(), EVP_get_digestbyname("md_gost12_256")), 0);
        unsigned char* der = nullptr;
        // Given a null pointer, i2d_X509 allocates the buffer; the bytes are copied out before
        // OPENSSL_free.
        const int n = i2d_X509(x.get(), &der);
        std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
        OPENSSL_free(der);
        return out;
    }
    std::string issueForRequest(const std::string& request, long serial) const {
        const auto* p = reinterpret_cast<const unsigned char*>(request.data());
        X509ReqPtr req(d2i_X509_REQ(nullptr, &p, static_cast<long>(request.size())));
        // get0 borrows the key from req, so the key is used while req still owns it and is not
        // freed separately.
        return issue(X509_REQ_get0_pubkey(req.get()), serial);
    }
    EVP_PKEY* key() const { return key_.get(); }

private:
    EvpPkeyPtr key_;
};

std::string pem(const std::string& der) {
    std::string base64 = base64Encode(der);
    std::string out = "-----BEGIN CERTIFICATE-----\r\n";
    // Lines of 64 characters with CRLF endings; the certificate writer must take this as well as
    // bare base64.
    for (std::size_t i = 0; i < base64.size(); i += 64) out += base64.substr(i, 64) + "\r\n";
    return out + "-----END CERTIFICATE-----\r\n";
}

class WriteCertificate : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gostEngine(), nullptr);
        RequestKeys keys;
        // The container name becomes the key pair's identifier and label, which later writes look
        // up.
        auto buffer = createSignedRequest(ui, token.connector(), token.slot(), kGost2012_256,
                                          test::sampleContent(), container, keys);
        ASSERT_TRUE(buffer) << std::hex << buffer.error().value;
        // Unwraps the outcome and then its content, leaving the request's DER bytes.
        request = **buffer;
        certificate = ca.issueForRequest(request, 0x1234);
    }

    bool write(const std::string& text, const std::optional<std::string>& name) {
        return writeOutcome(text, name).ok();
    }
    // The token layer says nothing itself: the failure's words are what the
    // command puts after its message.
    Status writeOutcome(const std::string& text, const std::optional<std::string>& name) {
        remoteCertificateData data;
        data.certificate = text;
        data.container = name;
        // writeCertificate must show no messages of its own; the count before and after proves it.
        const std::size_t shownBefore = ui.messages.size();
        Status status = writeCertificate(ui, token.connector(), token.slot(), data);
        EXPECT_EQ(ui.messages.size(), shownBefore);
        // An empty name when there is no container gives the reason without «», as the "no
        // container" case expects.
        failure = status ? std::string() : tokenFailureText(status.error(), name.value_or(""));
        return status;
    }
    // Removes the container's private key, as if only its public key had
    // been copied onto this token.
    void dropPrivateKey() {
        TokenSession session(token.connector(), token.slot());
        ASSERT_EQ(test::tokenOutcome(session.login(ui)), CKR_OK);
        // SetUp made exactly one private key under this container.
        auto keys = findObjects(token.connector(), session.handle(), CKO_PRIVATE_KEY, container);
        ASSERT_EQ(test::tokenOutcome(keys), CKR_OK);
        ASSERT_EQ(keys->size(), 1u);
        ASSERT_EQ(token.connector().call(&CK_FUNCTION_LIST::C_DestroyObject, session.handle(), (*keys)[0]),
                  CKR_OK);
    }

    TokenUnderTest token{TokenFamily::Rutoken};
    ScriptedInteraction ui;
    TestCa ca;
    const std::string container = "KWQ-000123-001-240301-0905-5003006009-11122233344-4D3C2B1A";
    std::string request;
    std::string certificate;
    std::string failure;  // the last write's failure in words
};

TEST_F(WriteCertificate, Base64OrPemWrittenNextToItsKey) {
    // The same certificate goes in twice, first as base64 and then as PEM.
    ASSERT_TRUE(write(base64Encode(certificate), container));
    ASSERT_TRUE(write(pem(certificate), container));
    // Zero means every busy indication the writes opened was closed again.
    EXPECT_EQ(ui.busyDepth, 0);
    // The second write is a retry after a lost answer: one object, labelled
    // and identified by the container.
    EXPECT_EQ(token.objects("certificate"),
              (std::vector<std::string>{"certificate\t" + container + "\t" + container}));

    // The object carries the certificate, its serial number and subject as encoded.
    TokenSession session(token.connector(), token.slot());
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    // Matching on class alone finds every certificate, and the count check proves there is just
    // one.
    CK_ATTRIBUTE search{CKA_CLASS, &cls, sizeof cls};
    ASSERT_EQ(
        token.connector().call(&CK_FUNCTION_LIST::C_FindObjectsInit, session.handle(), &search, CK_ULONG{1}),
        CKR_OK);
    CK_OBJECT_HANDLE object = 0;
    CK_ULONG count = 0;
    ASSERT_EQ(token.connector().call(&CK_FUNCTION_LIST::C_FindObjects, session.handle(), &object, CK_ULONG{1},
                                     &count),
              CKR_OK);
    // The search is finalized before the count is asserted, so a failed assertion cannot leave it
    // open.
    ASSERT_EQ(token.connector().call(&CK_FUNCTION_LIST::C_FindObjectsFinal, session.handle()), CKR_OK);
    ASSERT_EQ(count, 1u);
    // The buffers are oversized; the token reports the true lengths in ulValueLen, and the strings
    // are trimmed to them.
    std::string value(4096, '\0'), serial(64, '\0'), subject(512, '\0'), issuer(512, '\0');
    CK_ATTRIBUTE read[] = {{CKA_VALUE, value.data(), value.size()},
                           {CKA_SERIAL_NUMBER, serial.data(), serial.size()},
                           {CKA_SUBJECT, subject.data(), subject.size()},
                           {CKA_ISSUER, issuer.data(), issuer.size()}};
    ASSERT_EQ(token.connector().call(&CK_FUNCTION_LIST::C_GetAttributeValue, session.handle(), object, read,
                                     CK_ULONG{4}),
              CKR_OK);
    value.resize(read[0].ulValueLen);
    serial.resize(read[1].ulValueLen);
    subject.resize(read[2].ulValueLen);
    issuer.resize(read[3].ulValueLen);
    EXPECT_EQ(value, certificate);
    // This is the serial 0x1234 passed in SetUp, as a DER INTEGER.
    EXPECT_EQ(serial, bytes({0x02, 0x02, 0x12, 0x34}));
    // The DER of the subject name TestCa::issue writes, CN=Иванов.
    const std::string subjectDer =
        bytes({0x30, 0x17, 0x31, 0x15, 0x30, 0x13, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x0C}) + "Иванов";
    EXPECT_EQ(subject, subjectDer);
    // Issuer and serial number find the certificate, as CMS looks it up.
    const auto* p = reinterpret_cast<const unsigned char*>(certificate.data());
    X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(certificate.size())));
    ASSERT_TRUE(x509);
    unsigned char* encoded = nullptr;
    // The attribute is compared with OpenSSL's own encoding of the issuer, so a lookup by issuer
    // and serial number matches byte for byte.
    const int length = i2d_X509_NAME(X509_get_issuer_name(x509.get()), &encoded);
    ASSERT_GT(length, 0);
    EXPECT_EQ(issuer, std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)));
    OPENSSL_free(encoded);

    // Both keys of the container carry the certificate's subject now.
    for (CK_OBJECT_CLASS keyClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
        // Private keys are only visible after login, so each pass logs in before searching.
        ASSERT_EQ(test::tokenOutcome(session.login(ui)), CKR_OK);
        auto keys = findObjects(token.connector(), session.handle(), keyClass, container);
        ASSERT_EQ(test::tokenOutcome(keys), CKR_OK);
        ASSERT_EQ(keys->size(), 1u);
        std::string keySubject(512, '\0');
        CK_ATTRIBUTE a{CKA_SUBJECT, keySubject.data(), keySubject.size()};
        ASSERT_EQ(token.connector().call(&CK_FUNCTION_LIST::C_GetAttributeValue, session.handle(), (*keys)[0],
                                         &a, CK_ULONG{1}),
                  CKR_OK);
        keySubject.resize(a.ulValueLen);
        EXPECT_EQ(keySubject, subjectDer);
    }
}

TEST_F(WriteCertificate, RefusedWithoutWritingAnything) {
    // A certificate for some other key.
    const std::string foreign = ca.issue(ca.key(), 7);
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> container;
        std::string reason;
    };
    // Damaged input in any form (empty, not a certificate, truncated) gives the same reason.
    const Case cases[] = {
        {"empty text", "", container, "данные сертификата повреждены"},
        {"not a certificate", base64Encode("not a certificate at all"), container,
         "данные сертификата повреждены"},
        {"truncated", base64Encode(certificate.substr(0, certificate.size() - 10)), container,
         "данные сертификата повреждены"},
        {"other container", base64Encode(certificate), std::string("KWQ-000999-001"),
         "на ключевом носителе нет закрытого ключа контейнера «KWQ-000999-001»"},
        {"no container", base64Encode(certificate), std::nullopt,
         "на ключевом носителе нет закрытого ключа контейнера"},
        {"other key", base64Encode(foreign), container,
         "открытый ключ сертификата не совпадает с ключом контейнера «" + container +
             "» на ключевом носителе"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // After every case, no certificate object may exist.
        EXPECT_FALSE(write(c.text, c.container));
        EXPECT_EQ(failure, c.reason);
        EXPECT_TRUE(token.objects("certificate").empty());
    }
}

TEST_F(WriteCertificate, SwappedTokenNeverReceivesIt) {
    // After the swap the container's key cannot be found, so the write is refused.
    token.swapToken();
    EXPECT_FALSE(write(base64Encode(certificate), container));
    EXPECT_EQ(failure, "на ключевом носителе нет закрытого ключа контейнера «" + container + "»");
    // No object of any kind is present on the swapped token.
    EXPECT_TRUE(token.objects().empty());
}

TEST_F(WriteCertificate, PublicKeyAloneIsNotEnough) {
    dropPrivateKey();
    EXPECT_FALSE(write(base64Encode(certificate), container));
    EXPECT_EQ(failure, "на ключевом носителе нет закрытого ключа контейнера «" + container + "»");
    EXPECT_TRUE(token.objects("certificate").empty());
    EXPECT_EQ(token.objects("public-key").size(), 1u);
}

TEST_F(WriteCertificate, PinOutcomes) {
    // The token now has a user PIN; each entry in ui.pins answers one prompt, and nullopt cancels
    // it.
    token.fixture().setToken(TokenFamily::Rutoken, token.name(), {"user-pin=11223344"});
    ui.pins = {std::nullopt};
    auto cancelled = writeOutcome(base64Encode(certificate), container);
    // A cancelled prompt comes back as CKR_CANCEL.
    EXPECT_EQ(test::tokenOutcome(cancelled), CKR_CANCEL);

    // Three wrong PINs are all rejected, and no certificate is written.
    ui.pins = {"1", "2", "3"};
    EXPECT_FALSE(write(base64Encode(certificate), container));
    EXPECT_EQ(failure, "неверный PIN-код");
    EXPECT_TRUE(token.objects("certificate").empty());
}

}  // namespace
}  // namespace quorvex

namespace quorvex {
namespace {

// A software token whose module makes private keys as `protection` says.
struct TokenWithKeyProtection {
    // By the time the body runs, connector only holds the library path; the module is configured
    // here before load, so load picks up the protection option.
    explicit TokenWithKeyProtection(const std::string& protection) {
        tokens.createToken(TokenFamily::Rutoken);
        tokens.setModule(TokenFamily::Rutoken, {"private-keys=" + protection});
        EXPECT_TRUE(connector->load());
        EXPECT_TRUE(readToken(*connector, 0));
    }
    test::SoftTokenFixture tokens;
    std::shared_ptr<PKCSConnector> connector =
        std::make_shared<PKCSConnector>(tokens.libraryPath(TokenFamily::Rutoken), TokenFamily::Rutoken);
};

// CKR_OK means the key's value can be read out, while CKR_ATTRIBUTE_SENSITIVE means the token
// refuses.
CK_RV readPrivateValue(PKCSConnector& c, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key) {
    std::string value(4096, '\0');
    CK_ATTRIBUTE a{CKA_VALUE, value.data(), value.size()};
    return c.call(&CK_FUNCTION_LIST::C_GetAttributeValue, session, key, &a, CK_ULONG{1});
}

TEST(KeyProtection, TemplateKeepsTheKeyOnAPermissiveToken) {
    TokenWithKeyProtection t("permissive");
    ScriptedInteraction ui;
    TokenSession session(*t.connector, 0);
    ASSERT_EQ(test::tokenOutcome(session.login(ui)), CKR_OK);

    // The token's default: a key without the two attributes can leave it.
    KeyPairTemplates bare(kGost2012_256, "bare", "bare");
    // Cutting to 9 entries drops CKA_SENSITIVE and CKA_EXTRACTABLE, the last two in privateOrder,
    // so the token's defaults apply.
    bare.privateKey.resize(9);
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    ASSERT_EQ(
        t.connector->call(&CK_FUNCTION_LIST::C_GenerateKeyPair, session.handle(), &bare.mechanism,
                          bare.publicKey.data(), CK_ULONG(bare.publicKey.size()), bare.privateKey.data(),
                          CK_ULONG(bare.privateKey.size()), &publicKey, &privateKey),
        CKR_OK);
    EXPECT_TRUE(readKeyProtection(*t.connector, session.handle(), privateKey).exportable());
    EXPECT_EQ(readPrivateValue(*t.connector, session.handle(), privateKey), CKR_OK);

    // Ours asks for a key that never leaves.
    auto ours = generateKeyPair(*t.connector, kGost2012_256, session.handle(), "ours", "ours");
    ASSERT_EQ(test::tokenOutcome(ours), CKR_OK);
    privateKey = ours->privateKey;
    // All four flags are read back, and an empty unreported() shows the module reported each of
    // them.
    const KeyProtection p = readKeyProtection(*t.connector, session.handle(), privateKey);
    EXPECT_EQ(p.sensitive, true);
    EXPECT_EQ(p.extractable, false);
    EXPECT_EQ(p.alwaysSensitive, true);
    EXPECT_EQ(p.neverExtractable, true);
    EXPECT_FALSE(p.exportable());
    EXPECT_TRUE(p.unreported().empty());
    EXPECT_EQ(readPrivateValue(*t.connector, session.handle(), privateKey), CKR_ATTRIBUTE_SENSITIVE);
}

TEST(KeyProtection, LibraryRefusingTheProtectiveAttributesIsAskedAgainAndJudgedByItsAnswers) {
    ASSERT_NE(gostEngine(), nullptr);
    struct Case {
        const char* what;
        std::string protection;
        std::string refused;     // attributes the library will not take in a template
        std::string unreported;  // attributes it will not report
        CK_RV result;
        std::vector<std::string> noted;
    };
    // When the library refuses the protective attributes, the request is generated again without
    // them and judged by what the key reports. A key that can leave fails with
    // kErrorKeyExportable. Flags the key does not report let the request go on, with their names
    // recorded in unreportedProtection.
    const Case cases[] = {
        {"refuses them, protects by itself", "strict", "0x162,0x103", "", CKR_OK, {}},
        {"refuses them, makes keys that can leave", "permissive", "0x162,0x103", "", kErrorKeyExportable, {}},
        {"refuses them and cannot tell",
         "permissive",
         "0x162,0x103",
         "0x162,0x103,0x164,0x165",
         CKR_OK,
         {"CKA_SENSITIVE", "CKA_EXTRACTABLE", "CKA_NEVER_EXTRACTABLE", "CKA_ALWAYS_SENSITIVE"}},
        {"takes them, tells only some",
         "strict",
         "",
         "0x164,0x165",
         CKR_OK,
         {"CKA_NEVER_EXTRACTABLE", "CKA_ALWAYS_SENSITIVE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TokenWithKeyProtection t(c.protection);
        // The constructor loaded the module with the protection option only, so the module is
        // reconfigured and reloaded here to take the refused and unreported lists.
        t.tokens.setModule(TokenFamily::Rutoken,
                           {"private-keys=" + c.protection, "refused-attributes=" + c.refused,
                            "unreported-attributes=" + c.unreported});
        t.connector->unload();
        ASSERT_TRUE(t.connector->load());
        ScriptedInteraction ui;
        RequestKeys keys;
        auto request =
            createSignedRequest(ui, *t.connector, 0, kGost2012_256, test::sampleContent(),
                                "KWQ-000123-001-240301-0905-5003006009-11122233344-4D3C2B1A", keys);
        EXPECT_EQ(test::tokenOutcome(request), c.result);
        EXPECT_EQ(keys.unreportedProtection, c.noted);
    }
}

TEST(KeyProtection, KeyTheTokenMadeExportableIsDestroyedBeforeSigning) {
    ASSERT_NE(gostEngine(), nullptr);
    // A permissive module honours the template, so the request succeeds. An exportable module
    // makes keys that can leave anyway, so the request fails and the pair has to be destroyed.
    for (const char* protection : {"permissive", "exportable"}) {
        SCOPED_TRACE(protection);
        TokenWithKeyProtection t(protection);
        ScriptedInteraction ui;
        RequestKeys keys;
        auto request =
            createSignedRequest(ui, *t.connector, 0, kGost2012_256, test::sampleContent(),
                                "KWQ-000123-001-240301-0905-5003006009-11122233344-4D3C2B1A", keys);
        if (std::string(protection) == "permissive") {
            ASSERT_TRUE(request) << std::hex << request.error().value;
            EXPECT_EQ(keys.fate, KeyPairFate::InUse);
        } else {
            ASSERT_FALSE(request);
            EXPECT_EQ(test::tokenOutcome(request), kErrorKeyExportable);
            // keys.pair survives the failure and names the container used for the leftover search
            // below.
            ASSERT_TRUE(keys.pair);
            EXPECT_EQ(keys.fate, KeyPairFate::Destroyed);
            // rfind with position 0 returns 0 only when the message starts with this prefix.
            EXPECT_EQ(createRequestFailureMessage(request.error())
                          .rfind("Не удалось создать запрос на сертификат: ключевой "
                                 "носитель создал закрытый ключ, который можно",
                                 0),
                      0u);
            TokenSession session(*t.connector, 0);
            ASSERT_EQ(test::tokenOutcome(session.login(ui)), CKR_OK);
            // Neither half of the destroyed pair may remain under its container.
            for (CK_OBJECT_CLASS objectClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
                auto left = findObjects(*t.connector, session.handle(), objectClass, keys.pair->container);
                ASSERT_EQ(test::tokenOutcome(left), CKR_OK);
                EXPECT_TRUE(left->empty());
            }
        }
    }
}

}  // namespace
}  // namespace quorvex
