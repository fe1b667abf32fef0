/*
 * Tests the parsing of "oid=value,..." text into name components and encodeSubjectName, which
 * turns those components into a DER Name. parseNameComponents gives each component a type, the
 * value as written and a display form; parseNameString, which the encoder takes, yields nothing
 * for an absent string. The encoder chooses the string type from the OID and puts each component
 * in its own RDN, in input order. For 1.2.840.113549.1.9.2 it accepts a "#" hexadecimal value as a
 * complete element. Results are checked as hex and, for single components, by parsing them back
 * with OpenSSL.
 */
#include "request/SubjectName.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "HexBytes.h"
#include "request/EncodeErrors.h"
#include "support/EncoderCode.h"

namespace quorvex {
namespace {

using test::bytesToHex;
using test::hexToBytes;

// One row: the input text and the expected (type, value) pairs in order.
struct ParseCase {
    const char* text;
    std::vector<std::pair<std::string, std::string>> expected;  // type, value
};

TEST(ParseNameString, SplitsTrimsAndUnquotes) {
    const ParseCase cases[] = {
        {"2.5.4.3=\"Иванов, Иван\",2.5.4.4=Иванов", {{"2.5.4.3", "Иванов, Иван"}, {"2.5.4.4", "Иванов"}}},
        {"2.5.4.10=\"ООО \"\"Ромашка\"\"\"", {{"2.5.4.10", "ООО \"Ромашка\""}}},
        {"  2.5.4.6  =  RU  ", {{"2.5.4.6", "RU"}}},
        {"\t2.5.4.6=\r\nRU\n", {{"2.5.4.6", "RU"}}},
        {"no-equals,,2.5.4.3=A,,", {{"2.5.4.3", "A"}}},
        {",", {}},
        {"", {}},
        {"2.5.4.3=a=b", {{"2.5.4.3", "a=b"}}},
        {"2.5.4.3=", {{"2.5.4.3", ""}}},
        {"2.5.4.3=\"", {{"2.5.4.3", ""}}},
        {"2.5.4.3=\"\"", {{"2.5.4.3", ""}}},  // the doubled quote becomes one, which is then stripped
        {"2.5.4.3=\"open, 2.5.4.4=rest", {{"2.5.4.3", "\"open, 2.5.4.4=rest"}}},
        {"2.5.4.3=x\"y,2.5.4.4=z\"", {{"2.5.4.3", "x\"y,2.5.4.4=z\""}}},
        {"2.5.4.11=A,2.5.4.11=B", {{"2.5.4.11", "A"}, {"2.5.4.11", "B"}}},
    };
    for (const auto& c : cases) {
        auto parsed = parseNameComponents(c.text);
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& t : parsed) got.emplace_back(t.type, t.value);
        EXPECT_EQ(got, c.expected) << c.text;
        // Ordinary components display exactly their value.
        for (const auto& t : parsed) EXPECT_EQ(t.display, t.value) << c.text;
    }
    EXPECT_FALSE(parseNameString(std::optional<std::string>()));
}

TEST(ParseNameString, HexadecimalUnstructuredNameIsShownDecoded) {
    // The display skips the tag, reads the length in short or long form, then decodes the content
    // bytes. A length beyond the data shows what is there; zero length or no content gives no
    // display. Digits are read up to the first non-hex character, and a lone last digit becomes a
    // byte with zero low bits: "#0C02414" reads 0C 02 41 40 and shows "A@".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"#0C0441424344", "ABCD"},
        {"#0c0441424344", "ABCD"},
        {"#130B494E4E3D31323334353637", "INN=1234567"},
        {"#0C08D0A2D0B5D181D182", "Тест"},
        {"#0C8104414243444546", "ABCD"},  // long-form length
        {"#0C1041", "A"},                 // declared beyond the bytes given: only what is there
        {"#0C0041", std::nullopt},        // zero length
        {"#", std::nullopt},
        {"#zz", std::nullopt},
        {"#0C", std::nullopt},
        {"#0C034142G0", "AB"},  // reading stops at the first non-digit
        {"#0C02414", "A@"},     // a lone last digit gives zero low bits
    };
    for (const auto& [value, display] : cases) {
        auto parsed = parseNameComponents(std::string("1.2.840.113549.1.9.2=") + value);
        ASSERT_EQ(parsed.size(), 1u) << value;
        EXPECT_EQ(parsed[0].value, value);
        EXPECT_EQ(parsed[0].display, display) << value;
    }
    // Only the unstructured name has the hexadecimal form.
    EXPECT_EQ(parseNameComponents("2.5.4.3=#0C0141")[0].display, "#0C0141");
}

// Hex of the encoded Name, or an empty string when encoding fails.
std::string encoded(const std::string& text, std::uint32_t& error) {
    auto der = test::withCode(encodeSubjectName(parseNameString(std::optional<std::string>(text))), error);
    return der ? bytesToHex(*der) : std::string();
}

TEST(EncodeSubjectName, ChoosesStringTypeByOid) {
    // tag of the value inside each single-RDN name
    const std::pair<const char*, unsigned char> cases[] = {
        {"1.2.643.100.1=1027700132195", 0x12},
        {"1.2.643.100.3=11223344595", 0x12},
        {"1.2.643.100.4=7707083893", 0x12},
        {"1.2.643.3.131.1.1=770708389301", 0x12},
        {"1.2.643.100.5=304500116000157", 0x12},
        {"1.2.643.100.3=112 233 445 95", 0x12},
        {"1.2.840.113549.1.9.1=a.b@c.ru", 0x16},
        {"2.5.4.6=RU", 0x13},
        {"1.2.840.113549.1.9.2=INN=7707083893/KPP=1/OGRN=2", 0x13},
        {"1.2.840.113549.1.9.2=", 0x13},
        {"1.2.840.113549.1.9.2=ИНН=1", 0x0C},
        {"2.5.4.3=Иванов Иван", 0x0C},
        {"2.5.4.3=plain", 0x0C},
        {"1.2.643.3.141.1.1=1234567890", 0x0C},
        {"1.2.840.113549.1.9.2=#0C08D0A2D0B5D181D182", 0x0C},  // hexadecimal: the element as given
        {"1.2.840.113549.1.9.2=#130B494E4E3D31323334353637", 0x13},
        {"1.2.840.113549.1.9.2=#1603612E62", 0x16},
        {"1.2.840.113549.1.9.2=#1E04041F0440", 0x1E},
    };
    for (const auto& [text, tag] : cases) {
        std::uint32_t error = 1;
        auto der =
            test::withCode(encodeSubjectName(parseNameString(std::optional<std::string>(text))), error);
        ASSERT_TRUE(der) << text;
        EXPECT_EQ(error, 0u);
        auto parsed = parseNameComponents(text);
        // 30 L 31 L 30 L 06 L <oid> <tag>
        const std::size_t oidLen = static_cast<unsigned char>((*der)[7]);
        EXPECT_EQ(static_cast<unsigned char>((*der)[8 + oidLen]), tag) << text;
        // OpenSSL reads it back as one valid Name.
        const auto* p = reinterpret_cast<const unsigned char*>(der->data());
        // d2i_X509_NAME returns null if the DER is not a Name; an entry count of one shows a
        // single attribute was encoded.
        X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(der->size()));
        ASSERT_NE(name, nullptr) << text;
        EXPECT_EQ(X509_NAME_entry_count(name), 1);
        X509_NAME_free(name);
    }
}

TEST(EncodeSubjectName, RepertoireAndOidFailures) {
    // NumericString takes only digits and blanks. PrintableString rejects Cyrillic, '*', '@' and
    // 0x7F, and IA5String rejects non-ASCII. A type must be a dotted OID, and one malformed OID
    // fails the whole name. A "#" value must be exactly one primitive element with a minimal
    // length, one of the string tags accepted above, and content valid for that type.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"1.2.643.3.131.1.1=77070838930A", kEncodeInvalidNumericString},
        {"1.2.643.100.3=112-233-445 95", kEncodeInvalidNumericString},
        {"2.5.4.6=РФ", kEncodeInvalidPrintableString},
        {"2.5.4.6=R*", kEncodeInvalidPrintableString},
        {"1.2.840.113549.1.9.2=user@example", kEncodeInvalidPrintableString},
        {"1.2.840.113549.1.9.2=a\x7F", kEncodeInvalidPrintableString},
        {"1.2.840.113549.1.9.1=иван@почта.рф", kEncodeInvalidIa5String},
        {"CN=Иванов", kEncodeInvalidOid},
        {"2.5.4.3=A,2.5.4..3=B", kEncodeInvalidOid},
        {"1.2.840.113549.1.9.2=#0C03414243FF", kEncodeInvalidHexValue},  // trailing byte
        {"1.2.840.113549.1.9.2=#0C0541", kEncodeInvalidHexValue},        // short content
        {"1.2.840.113549.1.9.2=#0C014", kEncodeInvalidHexValue},         // odd digit count
        {"1.2.840.113549.1.9.2=#300100", kEncodeInvalidHexValue},        // constructed
        // Elements the CA would read otherwise than they were signed.
        {"1.2.840.113549.1.9.2=#0C08D0A2D0D5D181D182", kEncodeInvalidHexValue},  // not UTF-8
        {"1.2.840.113549.1.9.2=#0C02C0AF", kEncodeInvalidHexValue},              // overlong UTF-8
        {"1.2.840.113549.1.9.2=#0C8103414243", kEncodeInvalidHexValue},          // long form below 128
        {"1.2.840.113549.1.9.2=#0C820003414243", kEncodeInvalidHexValue},        // padded length
        {"1.2.840.113549.1.9.2=#020101", kEncodeInvalidHexValue},                // INTEGER
        {"1.2.840.113549.1.9.2=#04024142", kEncodeInvalidHexValue},              // OCTET STRING
        {"1.2.840.113549.1.9.2=#1403414243", kEncodeInvalidHexValue},            // TeletexString
        {"1.2.840.113549.1.9.2=#13024140", kEncodeInvalidHexValue},              // '@' not printable
        {"1.2.840.113549.1.9.2=#1601FF", kEncodeInvalidHexValue},                // IA5 above 0x7F
        {"1.2.840.113549.1.9.2=#1E03004100", kEncodeInvalidHexValue},            // odd BMP length
        {"1.2.840.113549.1.9.2=#1E02D800", kEncodeInvalidHexValue},              // BMP surrogate
        {"1.2.840.113549.1.9.2=#0C08D0A2D0D5D181D182,1#0C8104414243", kEncodeInvalidHexValue},
    };
    for (const auto& [text, code] : cases) {
        // The error starts at 0, so each row's code must be written by the failing call.
        std::uint32_t error = 0;
        EXPECT_EQ(encoded(text, error), "") << text;
        EXPECT_EQ(error, code) << text;
    }
    std::uint32_t error = 0;
    EXPECT_FALSE(test::withCode(encodeSubjectName(std::nullopt), error));
    EXPECT_EQ(error, kEncodeMissingInput);
}

TEST(EncodeSubjectName, KeepsOrderAndDuplicatesOneAttributePerRdn) {
    std::uint32_t error = 1;
    EXPECT_EQ(encoded("2.5.4.6=RU,2.5.4.3=Б,2.5.4.6=RU", error),
              "30 27 "
              "31 0B 30 09 06 03 55 04 06 13 02 52 55 "
              "31 0B 30 09 06 03 55 04 03 0C 02 D0 91 "
              "31 0B 30 09 06 03 55 04 06 13 02 52 55");
    EXPECT_EQ(error, 0u);
    // Empty text gives an empty Name, 30 00, not a failure.
    EXPECT_EQ(encoded("", error), "30 00");
}

TEST(EncodeSubjectName, HexadecimalUnstructuredNameCarriesItsOwnEncoding) {
    std::uint32_t error = 1;
    // The hex element 0C 04 41 42 43 44 is copied unchanged after the OID.
    EXPECT_EQ(encoded("1.2.840.113549.1.9.2=#0C0441424344", error),
              "30 15 31 13 30 11 06 09 2A 86 48 86 F7 0D 01 09 02 0C 04 41 42 43 44");
    EXPECT_EQ(error, 0u);
}

}  // namespace
}  // namespace quorvex
