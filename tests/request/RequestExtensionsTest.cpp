/*
 * Checks the DER that each certificate-request extension encoder produces against hand-written
 * hex, then checks encodeExtensionList, which wraps the values into one Extensions sequence. Each
 * encoder is called through test::withCode, which gives back the optional result and writes an
 * error code into the variable passed to it. Tests start that variable at a non-zero value, so a
 * later check for 0 shows that a success cleared it. Failures are checked by their kEncode* codes.
 */
#include "request/RequestExtensions.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "HexBytes.h"
#include "request/Der.h"
#include "request/EncodeErrors.h"
#include "support/EncoderCode.h"

namespace quorvex {
namespace {

using test::bytesToHex;
using test::hexToBytes;

TEST(RequestExtensions, FixedValues) {
    // Key usage is a fixed BIT STRING; 04 is the count of unused bits in its one content byte, F0.
    EXPECT_EQ(bytesToHex(encodeKeyUsage()), "03 02 04 F0");
    std::uint32_t error = 1;
    // Only the first 17 characters, six bytes, are compared: the SEQUENCE header, INTEGER 1 and
    // the BMPString tag. The rest follows from the UTF-16 form of the text.
    EXPECT_EQ(bytesToHex(*test::withCode(encodeKeyCarrier(std::string("Рутокен ECP 2.0 12345")), error))
                  .substr(0, 17),
              "30 32 02 01 01 1E");
    // For "A 1" the encoding is INTEGER 1, a BMPString of three two-byte characters (1E 06), then
    // an empty BIT STRING 03 01 00; 3 + 8 + 3 = 14 = 0x0E.
    EXPECT_EQ(bytesToHex(*test::withCode(encodeKeyCarrier(std::string("A 1")), error)),
              "30 0E 02 01 01 1E 06 00 41 00 20 00 31 03 01 00");
    EXPECT_EQ(error, 0u);
    // The identification kind is a plain INTEGER, and 0 and 3 each fit one content byte.
    EXPECT_EQ(bytesToHex(*test::withCode(encodeIdentificationKind(0), error)), "02 01 00");
    EXPECT_EQ(bytesToHex(*test::withCode(encodeIdentificationKind(3), error)), "02 01 03");
    // The OID takes 8 bytes: 1.2 gives 2A, 643 gives 85 03, 227 gives 81 63, and each smaller arc
    // takes one byte; INTEGER 1 follows.
    EXPECT_EQ(bytesToHex(*test::withCode(encodeCertificateTemplate(std::string("1.2.643.3.227.7.5")), error)),
              "30 0D 06 08 2A 85 03 03 81 63 07 05 02 01 01");
}

// The OIDs come out in the order given, 3.4 before 3.2, not sorted. One unparsable OID fails the
// whole list with kEncodeInvalidOid, and an absent list gives kEncodeMissingInput.
TEST(RequestExtensions, ExtendedKeyUsageInDocumentOrder) {
    std::uint32_t error = 1;
    auto eku = test::withCode(
        encodeExtendedKeyUsage(std::vector<std::string>{"1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.2"}), error);
    ASSERT_TRUE(eku);
    EXPECT_EQ(bytesToHex(*eku), "30 14 06 08 2B 06 01 05 05 07 03 04 06 08 2B 06 01 05 05 07 03 02");
    EXPECT_FALSE(test::withCode(
        encodeExtendedKeyUsage(std::vector<std::string>{"1.3.6.1.5.5.7.3.4", "client auth"}), error));
    EXPECT_EQ(error, kEncodeInvalidOid);
    EXPECT_FALSE(test::withCode(encodeExtendedKeyUsage(std::nullopt), error));
    EXPECT_EQ(error, kEncodeMissingInput);
}

// Only "KC2", in any letter case, adds the second policy. Every other level, including KC3, an
// empty string and "KC2" with a trailing blank, yields the first policy alone. Two 10-byte entries
// give length 0x14; one gives 0x0A.
TEST(RequestExtensions, PoliciesByLevel) {
    const std::string kc1 = "30 08 06 06 2A 85 03 64 71 01";
    const std::string kc2 = "30 08 06 06 2A 85 03 64 71 02";
    const std::pair<const char*, std::string> cases[] = {
        {"KC2", "30 14 " + kc1 + " " + kc2},
        {"kc2", "30 14 " + kc1 + " " + kc2},
        {"Kc2", "30 14 " + kc1 + " " + kc2},
        {"KC1", "30 0A " + kc1},
        {"KC3", "30 0A " + kc1},
        {"", "30 0A " + kc1},
        {"KC2 ", "30 0A " + kc1},
    };
    for (const auto& [level, expected] : cases) {
        std::uint32_t error = 1;
        EXPECT_EQ(bytesToHex(*test::withCode(encodeCertificatePolicies(std::string(level)), error)), expected)
            << level;
    }
    std::uint32_t error = 0;
    // An absent level fails; the code it writes is not checked here.
    EXPECT_FALSE(test::withCode(encodeCertificatePolicies(std::nullopt), error));
}

TEST(RequestExtensions, TemplateChoice) {
    // A given OID is returned as it is, even when empty. With none given, the boolean decides
    // between the default OID and no template at all.
    EXPECT_EQ(requestTemplateOid(std::string("1.2.3"), true), "1.2.3");
    EXPECT_EQ(requestTemplateOid(std::string(""), true), "");
    EXPECT_EQ(requestTemplateOid(std::nullopt, true), "1.2.643.3.227.7.5");
    EXPECT_EQ(requestTemplateOid(std::nullopt, false), std::nullopt);
    std::uint32_t error = 0;
    // An empty OID passes requestTemplateOid but cannot be encoded, so it gives kEncodeInvalidOid.
    EXPECT_FALSE(test::withCode(encodeCertificateTemplate(std::string("")), error));
    EXPECT_EQ(error, kEncodeInvalidOid);
}

TEST(RequestExtensions, KeyIdentifierIsSha1OfThePublicKeyOctetString) {
    const std::string point(64, '\x5A');
    const std::string keyOctets = der::octetString(point);
    // The key sits in a SubjectPublicKeyInfo as an OCTET STRING inside the BIT STRING. The
    // identifier must be SHA-1 over that whole OCTET STRING, tag and length included, returned as
    // an OCTET STRING.
    const std::string spki =
        der::sequence(der::sequence(*der::oid("1.2.643.7.1.1.1.1")) + der::bitString(keyOctets));
    std::uint32_t error = 1;
    auto ski = test::withCode(encodeKeyIdentifier(spki), error);
    ASSERT_TRUE(ski);
    unsigned char digest[20];
    SHA1(reinterpret_cast<const unsigned char*>(keyOctets.data()), keyOctets.size(), digest);
    EXPECT_EQ(*ski, der::octetString(std::string(reinterpret_cast<char*>(digest), 20)));
    // A SEQUENCE that claims five content bytes but carries one does not parse and yields no
    // identifier.
    EXPECT_FALSE(test::withCode(encodeKeyIdentifier(std::string("\x30\x05\x01", 3)), error));
    EXPECT_FALSE(test::withCode(encodeKeyIdentifier(std::nullopt), error));
    EXPECT_EQ(error, kEncodeMissingInput);
}

TEST(RequestExtensions, SigningToolTextByFamilyModelAndVersion) {
    struct Case {
        TokenFamily family;
        std::optional<std::string> model;
        std::optional<std::uint8_t> major;
        std::optional<std::string> text;
    };
    // For the JaCarta family, only the exact model "JaCarta GOST 2.0" gets the "2 ЭП" text; a
    // padded or absent model gets the plain one. For the Rutoken family, hardware major 20 to 29
    // names 2.0, while 30, 31 or an absent major names 3.0. Esmart has one text with no model or
    // version.
    const Case cases[] = {
        {TokenFamily::JaCarta, "JaCarta GOST 2.0", 2, "«Криптотокен 2 ЭП» в составе изделия «JaCarta ГОСТ»"},
        {TokenFamily::JaCarta, "JaCarta GOST   ", 2, "«Криптотокен» в составе изделия «JaCarta ГОСТ»"},
        {TokenFamily::JaCarta, std::nullopt, std::nullopt, "«Криптотокен» в составе изделия «JaCarta ГОСТ»"},
        {TokenFamily::Rutoken, "Rutoken ECP     ", 20, "«Рутокен ЭЦП 2.0»"},
        {TokenFamily::Rutoken, "Rutoken ECP     ", 29, "«Рутокен ЭЦП 2.0»"},
        {TokenFamily::Rutoken, "Rutoken ECP     ", 30, "«Рутокен ЭЦП 3.0»"},
        {TokenFamily::Rutoken, "Rutoken ECP     ", 31, "«Рутокен ЭЦП 3.0»"},
        {TokenFamily::Rutoken, "Rutoken ECP     ", std::nullopt, "«Рутокен ЭЦП 3.0»"},
        {TokenFamily::Esmart, std::nullopt, std::nullopt,
         "«ESMART Token ГОСТ на базе отечественной микросхемы MIK51SC72DV6»"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(signingToolText(c.family, c.model, c.major), c.text) << static_cast<int>(c.family);
        if (c.text) {
            std::uint32_t error = 1;
            auto value = test::withCode(encodeSigningTool(c.text), error);
            ASSERT_TRUE(value);
            // Below 128 bytes the DER length is one byte, so byte 1 must equal the UTF-8 byte
            // count of the text. For Cyrillic and guillemets that count exceeds the character
            // count.
            ASSERT_LT(c.text->size(), 128u);
            EXPECT_EQ(static_cast<unsigned char>((*value)[0]), 0x0C);
            EXPECT_EQ(static_cast<unsigned char>((*value)[1]), c.text->size());
        }
    }
}

// The six present values appear in a fixed order: key usage, extended key usage, key identifier,
// signing tool, policies, alternative name. The two absent values leave no entry. Only key usage
// carries BOOLEAN TRUE, which marks it critical.
TEST(RequestExtensions, ExtensionListOrderAndCriticality) {
    ExtensionValues v{
        "KU", "EKU", "SKI", "TOOL", std::nullopt, std::string("POL"), std::nullopt, std::string("SAN")};
    const std::string list = encodeExtensionList(v);
    const std::string expected =
        der::sequence(der::sequence(*der::oid("2.5.29.15") + der::boolean(true) + der::octetString("KU")) +
                      der::sequence(*der::oid("2.5.29.37") + der::octetString("EKU")) +
                      der::sequence(*der::oid("2.5.29.14") + der::octetString("SKI")) +
                      der::sequence(*der::oid("1.2.643.100.111") + der::octetString("TOOL")) +
                      der::sequence(*der::oid("2.5.29.32") + der::octetString("POL")) +
                      der::sequence(*der::oid("2.5.29.17") + der::octetString("SAN")));
    EXPECT_EQ(bytesToHex(list), bytesToHex(expected));
    // 01 01 FF is DER BOOLEAN TRUE; finding it shows that criticality is written with FF.
    EXPECT_NE(list.find(hexToBytes("01 01 FF")), std::string::npos);
}

TEST(RequestExtensions, AltNameIsOneDirectoryName) {
    std::uint32_t error = 1;
    auto san = test::withCode(encodeSubjectAltName(parseNameString(std::optional<std::string>("2.5.4.6=RU"))),
                              error);
    ASSERT_TRUE(san);
    EXPECT_EQ(bytesToHex(*san), "30 11 A4 0F 30 0D 31 0B 30 09 06 03 55 04 06 13 02 52 55");
    // Cyrillic cannot be a PrintableString, so the whole alternative name fails.
    EXPECT_FALSE(test::withCode(
        encodeSubjectAltName(parseNameString(std::optional<std::string>("2.5.4.6=РФ"))), error));
    EXPECT_EQ(error, kEncodeInvalidPrintableString);
}

}  // namespace
}  // namespace quorvex
