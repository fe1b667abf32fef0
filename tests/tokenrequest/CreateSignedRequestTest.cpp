/*
 * Drives createSignedRequest end to end on software tokens. The call logs in, generates a key pair
 * named by the container and returns a DER certification request, which the tests parse with
 * OpenSSL and verify with the openssl command. makeRequest wraps the call and turns its result
 * into an optional DER string plus a failure code. The cases cover each algorithm's OIDs and
 * signature size, the order and bytes of attributes and extensions, and the optional parts that
 * RequestContent switches on. They also cover the signing-tool text per token model, PIN prompts,
 * validation that fails before any PIN or key is used, and the wording of failure messages.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <tuple>

#include <cstdio>
#include <filesystem>

#include "TokenRequestSupport.h"
#include "common/OpenSslPtr.h"
#include "crypto/GostEngine.h"
#include "request/EncodeErrors.h"
#include "token/RequestAssembly.h"
#include "token/TokenObjects.h"

namespace quorvex {
namespace {

using test::ScriptedInteraction;
using test::TokenUnderTest;

// Accepted as it stands; the same name with -012345 appended is rejected as too long.
constexpr const char* kContainer = "KWQ-000123-001-240301-0905-5003006009-11122233344-4D3C2B1A";

// Parses DER bytes into an OpenSSL request; the pointer is empty when the bytes do not parse.
X509ReqPtr parseRequest(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return X509ReqPtr(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
}

// The flag 1 makes OpenSSL print the dotted numeric form rather than a name. The buffer cuts any
// text beyond 127 characters.
std::string oidText(const ASN1_OBJECT* object) {
    char text[128];
    OBJ_obj2txt(text, sizeof text, object, 1);
    return text;
}

// The request, or nothing with `failure` set.
std::optional<std::string> makeRequest(TokenUnderTest& token, ScriptedInteraction& ui,
                                       GostAlgorithm algorithm, const RequestContent& content,
                                       std::optional<ErrorCode>& failure,
                                       const std::string& container = kContainer) {
    RequestKeys keys;
    auto buffer =
        createSignedRequest(ui, token.connector(), token.slot(), algorithm, content, container, keys);
    // failure is cleared first, so a value from an earlier call never survives a success.
    failure.reset();
    if (!buffer) {
        failure = buffer.error();
        return std::nullopt;
    }
    // Two dereferences reach the DER string held in the returned value.
    return **buffer;
}

TEST(CreateSignedRequest, EachAlgorithmVerifiesWithOpenSsl) {
    // The gost engine must be loaded for the openssl verification below.
    ASSERT_NE(gostEngine(), nullptr);
    struct Case {
        GostAlgorithm algorithm;
        const char* keyAlgorithm;
        const char* signatureAlgorithm;
        std::size_t signatureSize;
        CK_MECHANISM_TYPE keyGeneration;
    };
    // 2001 and 2012-256 expect the same generation mechanism 0x1200, while 2012-512 expects
    // 0xD4321005. The 512-bit signature is 128 bytes, against 64 for the others.
    const Case cases[] = {
        {kGost2001, "1.2.643.2.2.19", "1.2.643.2.2.3", 64, 0x1200},
        {kGost2012_256, "1.2.643.7.1.1.1.1", "1.2.643.7.1.1.3.2", 64, 0x1200},
        {kGost2012_512, "1.2.643.7.1.1.1.2", "1.2.643.7.1.1.3.3", 128, 0xD4321005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signatureAlgorithm);
        TokenUnderTest token(TokenFamily::Rutoken);
        ScriptedInteraction ui;
        std::optional<ErrorCode> failure;
        auto request = makeRequest(token, ui, c.algorithm, test::sampleContent(), failure);
        ASSERT_TRUE(request) << std::hex << failure->value;
        EXPECT_FALSE(failure);
        EXPECT_TRUE(ui.pinPrompts.empty());  // the factory PIN served
        EXPECT_EQ(ui.waits, std::vector<WaitWindow>{WaitWindow::KeyGeneration});
        // Key generation opens one wait window, advanced in steps that sum to 100.
        EXPECT_EQ(ui.waitSteps, (std::vector<int>{10, 50, 20, 20}));
        // Every wait window and busy mark opened during the call must be closed again.
        EXPECT_EQ(ui.openWaits, 0);
        EXPECT_EQ(ui.busyDepth, 0);

        auto req = parseRequest(*request);
        ASSERT_TRUE(req);
        const X509_ALGOR* signatureAlgorithm = nullptr;
        const ASN1_BIT_STRING* signature = nullptr;
        X509_REQ_get0_signature(req.get(), &signature, &signatureAlgorithm);
        EXPECT_EQ(oidText(signatureAlgorithm->algorithm), c.signatureAlgorithm);
        // The signature algorithm carries no parameters at all, not even NULL.
        EXPECT_EQ(signatureAlgorithm->parameter, nullptr);
        EXPECT_EQ(static_cast<std::size_t>(ASN1_STRING_length(signature)), c.signatureSize);
        ASN1_OBJECT* keyAlgorithm = nullptr;
        X509_PUBKEY_get0_param(&keyAlgorithm, nullptr, nullptr, nullptr, X509_REQ_get_X509_PUBKEY(req.get()));
        EXPECT_EQ(oidText(keyAlgorithm), c.keyAlgorithm);

        // The openssl command checks the request signature with its own GOST code, independent of
        // the token.
        const std::string path = test::writeTemporary(*request, ".der");
        std::string output;
        EXPECT_EQ(
            test::runCommand("openssl req -engine gost -inform DER -in " + path + " -verify -noout", output),
            0)
            << output;
        EXPECT_NE(output.find("verify OK"), std::string::npos) << output;
        std::filesystem::remove(path);

        // The key pair: both keys named by the container, made by the algorithm's mechanism.
        EXPECT_EQ(token.objects("public-key"),
                  std::vector<std::string>{std::string("public-key\t") + kContainer + "\t" + kContainer});
        EXPECT_EQ(token.objects("private-key").size(), 1u);
        TokenSession session(token.connector(), token.slot());
        // findPublicKey searches by container name; both the call and its optional result must
        // hold a value.
        auto found = findPublicKey(token.connector(), session.handle(), std::string(kContainer));
        ASSERT_TRUE(found && found->has_value());
        const CK_OBJECT_HANDLE publicKey = **found;
        CK_MECHANISM_TYPE mechanism = 0;
        // Reads CKA_KEY_GEN_MECHANISM of the public key to confirm which mechanism made the pair.
        CK_ATTRIBUTE a{CKA_KEY_GEN_MECHANISM, &mechanism, sizeof mechanism};
        ASSERT_EQ(token.connector().call(&CK_FUNCTION_LIST::C_GetAttributeValue, session.handle(), publicKey,
                                         &a, CK_ULONG{1}),
                  CKR_OK);
        EXPECT_EQ(mechanism, c.keyGeneration);
    }
}

// The OBJECT names openssl asn1parse prints from the attributes on.
std::vector<std::string> attributeObjects(const std::string& request) {
    const std::string path = test::writeTemporary(request, ".der");
    std::string output;
    EXPECT_EQ(test::runCommand("openssl asn1parse -inform DER -in " + path, output), 0) << output;
    std::filesystem::remove(path);
    std::vector<std::string> names;
    // Collecting starts at the first context-specific [0] tag, where a PKCS#10 request's
    // attributes begin. OBJECT lines before it belong to the subject name and key.
    bool inAttributes = false;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.find("cont [ 0 ]") != std::string::npos) inAttributes = true;
        const auto object = line.find("OBJECT            :");
        // 19 is the length of the OBJECT marker including its colon, so the rest of the line is
        // the printed name or dotted OID.
        if (inAttributes && object != std::string::npos) names.push_back(line.substr(object + 19));
    }
    if (!names.empty()) names.pop_back();  // the signature algorithm
    return names;
}

// Upper-case hex, two digits per byte, in the form the expected extension values use.
std::string hex(const unsigned char* bytes, int length) {
    std::string out;
    char two[3];
    for (int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        out += two;
    }
    return out;
}

// Each extension of the request: OID, critical flag, value bytes in hex.
std::vector<std::tuple<std::string, bool, std::string>> extensionsOf(const std::string& request) {
    auto req = parseRequest(request);
    std::vector<std::tuple<std::string, bool, std::string>> out;
    // X509_REQ_get_extensions returns a new stack owned here; it is freed with its extensions at
    // the end.
    STACK_OF(X509_EXTENSION)* extensions = X509_REQ_get_extensions(req.get());
    for (int i = 0; i < sk_X509_EXTENSION_num(extensions); ++i) {
        X509_EXTENSION* e = sk_X509_EXTENSION_value(extensions, i);
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(e);
        // The critical flag counts as true only when OpenSSL reports exactly 1.
        out.emplace_back(oidText(X509_EXTENSION_get_object(e)), X509_EXTENSION_get_critical(e) == 1,
                         hex(ASN1_STRING_get0_data(value), ASN1_STRING_length(value)));
    }
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    return out;
}

TEST(CreateSignedRequest, AttributesAndExtensionsInOrder) {
    TokenUnderTest token(TokenFamily::Rutoken);
    ScriptedInteraction ui;
    std::optional<ErrorCode> failure;
    auto request = makeRequest(token, ui, kGost2012_256, test::sampleContent(), failure);
    ASSERT_TRUE(request) << std::hex << failure->value;

    // Attributes sorted by their encodings as DER wants them: the carrier, the
    // name-value pairs, the extensions; the extensions in their fixed order.
    EXPECT_EQ(attributeObjects(*request),
              (std::vector<std::string>{
                  "1.3.6.1.4.1.311.13.2.2", "1.3.6.1.4.1.311.13.2.1", "Microsoft Extension Request",
                  "X509v3 Key Usage", "X509v3 Extended Key Usage", "X509v3 Subject Key Identifier",
                  "Signing Tool of Subject", "1.3.6.1.4.1.311.21.7", "X509v3 Certificate Policies",
                  "1.2.643.100.114", "X509v3 Subject Alternative Name"}));

    auto extensions = extensionsOf(*request);
    // Eight extensions, in the same fixed order as in the attribute listing.
    ASSERT_EQ(extensions.size(), 8u);
    // Of the extensions whose flag is compared, key usage alone is critical.
    EXPECT_EQ(extensions[0], std::make_tuple(std::string("2.5.29.15"), true, std::string("030204F0")));
    EXPECT_EQ(extensions[1],
              std::make_tuple(std::string("2.5.29.37"), false,
                              std::string("301D06082B0601050507030406082B0601050507030206072A850302022206")));
    // The key identifier is the SHA-1 of the key's BIT STRING contents.
    auto req = parseRequest(*request);
    const unsigned char* key = nullptr;
    int keyLength = 0;
    X509_PUBKEY_get0_param(nullptr, &key, &keyLength, nullptr, X509_REQ_get_X509_PUBKEY(req.get()));
    unsigned char digest[20];
    SHA1(key, static_cast<std::size_t>(keyLength), digest);
    // 0414 is the DER OCTET STRING header for 20 bytes, the length of a SHA-1 digest.
    EXPECT_EQ(std::get<2>(extensions[2]), "0414" + hex(digest, 20));
    EXPECT_EQ(std::get<0>(extensions[3]), "1.2.643.100.111");
    EXPECT_EQ(std::get<2>(extensions[3]),
              "0C1DC2ABD0A0D183D182D0BED0BAD0B5D0BD20D0ADD0A6D09F20322E30C2BB");  // «Рутокен ЭЦП 2.0»
    EXPECT_EQ(extensions[4], std::make_tuple(std::string("1.3.6.1.4.1.311.21.7"), false,
                                             std::string("300C06072A850306030101020101")));
    EXPECT_EQ(extensions[5], std::make_tuple(std::string("2.5.29.32"), false,
                                             std::string("3014300806062A8503647101300806062A8503647102")));
    EXPECT_EQ(extensions[6], std::make_tuple(std::string("1.2.643.100.114"), false, std::string("020100")));
    EXPECT_EQ(std::get<0>(extensions[7]), "2.5.29.17");
    // Only the first four bytes of the alternative name are compared.
    EXPECT_EQ(std::get<2>(extensions[7]).substr(0, 8), "3031A42F");

    // The key carrier and the validity pairs.
    EXPECT_EQ(X509_REQ_get_attr_count(req.get()), 3);
    // The request has three attributes: carrier, validity pairs and extension request. The pairs
    // attribute, found by its OID, must hold three values.
    const Asn1ObjectPtr pairType(OBJ_txt2obj("1.3.6.1.4.1.311.13.2.1", 1));
    const int pairs = X509_REQ_get_attr_by_OBJ(req.get(), pairType.get(), -1);
    ASSERT_GE(pairs, 0);
    EXPECT_EQ(X509_ATTRIBUTE_count(X509_REQ_get_attr(req.get(), pairs)), 3);
}

TEST(CreateSignedRequest, OptionalPartsFollowTheDescription) {
    struct Case {
        const char* what;
        // Each case passes a capture-free lambda, which converts to this function pointer.
        void (*change)(RequestContent&);
        std::vector<std::string> extensions;
        int attributes;
    };
    // Resetting certPeriod drops the attribute count from three to two. An empty templateOid drops
    // the template extension just as a reset one does. A non-qualified request without a template
    // still gets that extension, with its own value.
    const Case cases[] = {
        {"nothing optional",
         [](RequestContent& c) {
             c.templateOid.reset();
             c.policyLevel.reset();
             c.identificationKind.reset();
             c.altName.reset();
             c.certPeriod.reset();
         },
         {"2.5.29.15", "2.5.29.37", "2.5.29.14", "1.2.643.100.111"},
         2},
        {"non-qualified without template",
         [](RequestContent& c) {
             c.templateOid.reset();
             c.nonqualified = true;
             c.policyLevel = "";
         },
         {"2.5.29.15", "2.5.29.37", "2.5.29.14", "1.2.643.100.111", "1.3.6.1.4.1.311.21.7", "2.5.29.32",
          "1.2.643.100.114", "2.5.29.17"},
         3},
        {"start date alone",
         [](RequestContent& c) {
             c.certPeriod.reset();
             c.templateOid = "";
         },
         {"2.5.29.15", "2.5.29.37", "2.5.29.14", "1.2.643.100.111", "2.5.29.32", "1.2.643.100.114",
          "2.5.29.17"},
         2},
    };
    // One Esmart token is reused by every case.
    TokenUnderTest token(TokenFamily::Esmart);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RequestContent content = test::sampleContent();
        c.change(content);
        ScriptedInteraction ui;
        std::optional<ErrorCode> failure;
        auto request = makeRequest(token, ui, kGost2012_256, content, failure);
        ASSERT_TRUE(request) << std::hex << failure->value;
        std::vector<std::string> oids;
        for (const auto& e : extensionsOf(*request)) oids.push_back(std::get<0>(e));
        EXPECT_EQ(oids, c.extensions);
        EXPECT_EQ(X509_REQ_get_attr_count(parseRequest(*request).get()), c.attributes);
        // Only this case checks the template extension's value, which sits fifth in its list.
        if (std::string(c.what) == "non-qualified without template") {
            EXPECT_EQ(std::get<2>(extensionsOf(*request)[4]), "300D06082A85030381630705020101");
        }
    }
}

TEST(CreateSignedRequest, SigningToolByFamilyModelAndHardwareVersion) {
    struct Case {
        TokenFamily family;
        std::vector<std::string> create;
        std::string text;
    };
    // JaCarta's default model gives the «Криптотокен 2 ЭП» text, and model JaCarta GOST gives the
    // plain «Криптотокен» one. Rutoken hardware 20.1 gives 2.0, while 30.0 and 31.0 both give 3.0.
    const Case cases[] = {
        {TokenFamily::JaCarta, {}, "«Криптотокен 2 ЭП» в составе изделия «JaCarta ГОСТ»"},
        {TokenFamily::JaCarta, {"--model", "JaCarta GOST"}, "«Криптотокен» в составе изделия «JaCarta ГОСТ»"},
        {TokenFamily::Rutoken, {"--hardware-version", "20.1"}, "«Рутокен ЭЦП 2.0»"},
        {TokenFamily::Rutoken, {"--hardware-version", "30.0"}, "«Рутокен ЭЦП 3.0»"},
        {TokenFamily::Rutoken, {"--hardware-version", "31.0"}, "«Рутокен ЭЦП 3.0»"},
        {TokenFamily::Esmart, {}, "«ESMART Token ГОСТ на базе отечественной микросхемы MIK51SC72DV6»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TokenUnderTest token(c.family, c.create);
        ScriptedInteraction ui;
        std::optional<ErrorCode> failure;
        auto request = makeRequest(token, ui, kGost2001, test::sampleContent(), failure);
        ASSERT_TRUE(request) << std::hex << failure->value;
        // The fourth extension holds the signing tool.
        const std::string value = std::get<2>(extensionsOf(*request)[3]);
        // The expected DER is the UTF8String tag 0C, one length byte and the UTF-8 bytes. A single
        // length byte covers only texts under 128 bytes; the longest here, the ESMART text, is 100
        // bytes.
        std::string expected = "0C";
        char length[3];
        std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(c.text.size()));
        expected += length + hex(reinterpret_cast<const unsigned char*>(c.text.data()),
                                 static_cast<int>(c.text.size()));
        EXPECT_EQ(value, expected);
    }
}

// The login prompts again, seen through createSignedRequest. Each failure comes back as a PKCS#11
// error and leaves no key and no wait window.
TEST(CreateSignedRequest, PinFlow) {
    struct Case {
        const char* what;
        std::vector<std::string> create;
        std::vector<std::string> set;
        std::vector<std::optional<std::string>> pins;
        std::vector<std::string> prompts;
        std::optional<ErrorCode> error;
    };
    const std::string first = "Введите ПИН-код ключевого носителя";
    const std::string again = "Неверный ПИН-код. Попыток: 2";
    const std::string last = "Неверный ПИН-код. Попыток: 1";
    const std::string finalTry =
        last + "\nВнимание: после следующего неверного ПИН-кода ключевой носитель будет заблокирован.";
    const Case cases[] = {
        {"factory PIN", {}, {}, {}, {}, std::nullopt},
        {"changed PIN", {"--user-pin", "11223344"}, {}, {"11223344"}, {first}, std::nullopt},
        {"changed PIN, second try",
         {"--user-pin", "11223344"},
         {},
         {"0000", "11223344"},
         {first, again},
         std::nullopt},
        {"three wrong PINs",
         {"--user-pin", "11223344"},
         {},
         {"1", "2", "3"},
         {first, again, last},
         pkcs11Error(CKR_PIN_INCORRECT)},
        {"last try",
         {"--user-pin", "11223344", "--max-retries", "3"},
         {},
         {"1", "2"},
         {first, finalTry},
         pkcs11Error(CKR_PIN_LOCKED)},
        {"cancelled", {"--user-pin", "11223344"}, {}, {std::nullopt}, {first}, pkcs11Error(CKR_CANCEL)},
        {"locked PIN", {}, {"user-pin-retries=0"}, {"24681357"}, {}, pkcs11Error(CKR_PIN_LOCKED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TokenUnderTest token(TokenFamily::Rutoken, c.create);
        // Settings such as the retry counter are applied after the token is created.
        if (!c.set.empty()) token.fixture().setToken(TokenFamily::Rutoken, token.name(), c.set);
        ScriptedInteraction ui;
        for (const auto& pin : c.pins) ui.pins.push_back(pin);
        std::optional<ErrorCode> failure;
        auto request = makeRequest(token, ui, kGost2012_256, test::sampleContent(), failure);
        EXPECT_EQ(request.has_value(), !c.error);
        EXPECT_EQ(failure, c.error);
        EXPECT_EQ(ui.pinPrompts, c.prompts);
        // No key is generated without a login.
        EXPECT_EQ(token.objects("public-key").size(), c.error ? 0u : 1u);
        // A wait window opens only when key generation runs, and that happens only after a good
        // login.
        EXPECT_TRUE(ui.waits.empty() == c.error.has_value());
    }
}

TEST(CreateSignedRequest, DoomedRequestAsksNoPinAndLeavesNoKey) {
    struct Case {
        const char* what;
        void (*change)(RequestContent&);
        std::string container;
        std::uint32_t error;  // all the encoder's
    };
    // Each case breaks one field of valid content or lengthens the container name. A missing
    // subject or EKU is reported by the encoder with code 0.
    const Case cases[] = {
        {"no subject", [](RequestContent& c) { c.subject.reset(); }, kContainer, 0},
        {"no eku", [](RequestContent& c) { c.eku.reset(); }, kContainer, 0},
        {"letter in INN",
         [](RequestContent& c) {
             c.subject->push_back({"1.2.643.3.131.1.1", "50030060090A", "x"});
         },
         kContainer, kEncodeInvalidNumericString},
        {"Cyrillic country",
         [](RequestContent& c) {
             // A Cyrillic value in a field that takes only printable-string characters.
             c.subject->push_back({"2.5.4.6", "РФ", "РФ"});
         },
         kContainer, kEncodeInvalidPrintableString},
        {"bad EKU", [](RequestContent& c) { c.eku->push_back("1.3.6.1.5.5.7.3.4 "); }, kContainer,
         kEncodeInvalidOid},
        {"bad start date", [](RequestContent& c) { c.certStartDate = "2024-02-30T09:00"; }, kContainer,
         kErrorInvalidDate},
        {"bad expiration date",
         [](RequestContent& c) {
             c.certPeriod.reset();
             // With certPeriod reset, the expiration date is checked, and month 13 rejects it.
             c.certExpirationDate = "2025-13-01 09:05:00+03:00";
         },
         kContainer, kErrorInvalidDate},
        {"container name too long", [](RequestContent&) {}, std::string(kContainer) + "-012345",
         kErrorContainerNameTooLong},
    };
    // The PIN is changed and one PIN is scripted, so an empty prompt list shows that validation
    // ran before any login.
    TokenUnderTest token(TokenFamily::Rutoken, {"--user-pin", "11223344"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RequestContent content = test::sampleContent();
        c.change(content);
        ScriptedInteraction ui;
        ui.pins.push_back("11223344");
        std::optional<ErrorCode> failure;
        EXPECT_FALSE(makeRequest(token, ui, kGost2012_256, content, failure, c.container));
        EXPECT_EQ(failure, encoderError(c.error));
        EXPECT_TRUE(ui.pinPrompts.empty());
        // After each failed case the token holds no objects at all.
        EXPECT_TRUE(token.objects().empty());
    }
}

TEST(CreateSignedRequest, FailureMessages) {
    // cryptoError codes get their own sentences. pkcs11Error codes get the prefix, the code as
    // eight lower-case hex digits and the table text, and encoder codes get only the prefix and
    // number.
    const std::pair<ErrorCode, std::string> cases[] = {
        {cryptoError(0x80090020),
         "Возможно, отсутствует биологический ДСЧ.\nПроверьте конфигурацию криптопровайдера"},
        {cryptoError(0x8010006B), "Задан неверный пароль ключевого носителя"},
        {pkcs11Error(CKR_PIN_INCORRECT),
         "Не удалось создать запрос на сертификат, ошибка 0x000000a0: неверный PIN-код"},
        {pkcs11Error(CKR_PIN_LOCKED),
         "Не удалось создать запрос на сертификат, ошибка 0x000000a4: указанный PIN-код заблокирован и не "
         "может быть использован"},
        {pkcs11Error(CKR_DEVICE_REMOVED),
         "Не удалось создать запрос на сертификат, ошибка 0x00000032: токен был изъят из слота"},
        {pkcs11Error(CKR_TOKEN_NOT_PRESENT),
         "Не удалось создать запрос на сертификат, ошибка 0x000000e0: в слоте отсутствует токен"},
        {pkcs11Error(CKR_SESSION_HANDLE_INVALID),
         "Не удалось создать запрос на сертификат, ошибка 0x000000b3: недопустимый дескриптор сеанса"},
        {pkcs11Error(CKR_SESSION_CLOSED),
         "Не удалось создать запрос на сертификат, ошибка 0x000000b0: сеанс был закрыт в момент выполнения "
         "функции"},
        {encoderError(kEncodeInvalidNumericString),
         "Не удалось создать запрос на сертификат, ошибка 0x80092020"},
        {encoderError(0), "Не удалось создать запрос на сертификат, ошибка 0x00000000"},
        // A number is worded only for the origin that gave it its meaning.
        {encoderError(CKR_PIN_INCORRECT), "Не удалось создать запрос на сертификат, ошибка 0x000000a0"},
        {pkcs11Error(kErrorInvalidDate), "Не удалось создать запрос на сертификат, ошибка 0xa0510001"},
    };
    // A pkcs11 value outside the table, such as the date code, gets no trailing text, unlike
    // errorText's unknown-error wording.
    for (const auto& [code, text] : cases) EXPECT_EQ(createRequestFailureMessage(code), text);
    // Each of these errors under the encoder origin must still begin with the standard prefix;
    // rfind at position 0 tests for that prefix.
    for (std::uint32_t code :
         {kErrorInvalidDate, kErrorContainerNameTooLong, kErrorSignatureInvalid, kErrorPublicKeyValue})
        EXPECT_EQ(createRequestFailureMessage(encoderError(code)).rfind("Не удалось", 0), 0u) << code;
}

}  // namespace
}  // namespace quorvex
