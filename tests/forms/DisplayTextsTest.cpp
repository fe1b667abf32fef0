/*
 * Unit tests for the text pieces that the certificate and request forms are built from: dotted OID
 * text, display names, Russian dates, hex dumps, extension sentences, name attributes and
 * signature tails. Inputs are hand-written DER given as hex strings, which hexBytes turns into raw
 * bytes, with spaces allowed between groups as the cases show, so each case can be read element by
 * element. Several tests feed truncated, oversized or malformed encodings to pin down that the
 * renderers stop at the bytes present and bound their work instead of failing.
 */
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <algorithm>
#include <memory>

#include "FormsFixtures.h"
#include "forms/CertificateDate.h"
#include "forms/DisplayNames.h"
#include "forms/ExtensionText.h"
#include "forms/HexRenderings.h"
#include "forms/NameAttributes.h"
#include "forms/OidText.h"
#include "forms/SignatureInfo.h"

using namespace quorvex;
using quorvex::test::hexBytes;

namespace {

// The first subidentifier holds two arcs: 0x27 is 39, giving 0.39; 0x4f is 79, giving 1.39; and 88
// 37 is 8·128+55 = 1079, which less 80 gives 2.999. In "2a 85" the trailing byte still has its
// high bit set, yet its seven bits, 5, are printed.
TEST(OidText, DecodesSubidentifiers) {
    const std::pair<const char*, const char*> cases[] = {
        {"55 1d 0f", "2.5.29.15"},
        {"2a 85 03 64 71 01", "1.2.643.100.113.1"},
        {"2b 06 01 04 01 82 37 15 07", "1.3.6.1.4.1.311.21.7"},
        {"27", "0.39"},
        {"4f", "1.39"},
        {"88 37", "2.999"},
        // An arc wider than 64 bits is written in full.
        {"2a 82 80 80 80 80 80 80 80 80 80 00", "1.2.2361183241434822606848"},
        // An unfinished last subidentifier is written as far as it goes.
        {"2a 85", "1.2.5"},
        {"", ""},
    };
    // The hex is streamed after a failure, so the failing case can be told apart from the others.
    for (const auto& [hex, text] : cases) EXPECT_EQ(oidText(hexBytes(hex)), text) << hex;
}

// An arc too wide to print is replaced by "…" and reading goes on after it, while content past the
// bound ends the text with a final ".…".
TEST(OidText, HostileArcsTakeLinearTime) {
    // A 4,000-byte arc inside the content bound, and a 2 MB one past it
    // (the quadratic reader took minutes on a tenth of that).
    std::string longArc = hexBytes("2a");
    longArc.append(4000, '\xFF');
    longArc.push_back('\x01');
    longArc += hexBytes("03");
    EXPECT_EQ(oidText(longArc), "1.2.….3");
    std::string hugeArc = hexBytes("2a");
    hugeArc.append(2'000'000, '\xFF');
    hugeArc.push_back('\x01');
    EXPECT_EQ(oidText(hugeArc), "1.2.….…");

    // Twenty groups (140 bits) are still read in full; the twenty-first is not.
    std::string twenty = hexBytes("2a");
    // Nineteen 0x81 bytes plus the closing 0x01 make twenty seven-bit groups.
    twenty.append(19, '\x81');
    twenty.push_back('\x01');
    EXPECT_EQ(oidText(twenty), "1.2.10974776180379243672015609386145847197825");
    std::string twentyOne = hexBytes("2a");
    twentyOne.append(20, '\x81');
    twentyOne.push_back('\x01');
    EXPECT_EQ(oidText(twentyOne), "1.2.…");

    // Content past 4 KiB is left out, marked at the end.
    std::string many = hexBytes("2a");
    // Five thousand one-byte arcs of 7, of which only the first 4096 content bytes are read.
    for (int i = 0; i < 5000; ++i) many.push_back('\x07');
    const std::string text = oidText(many);
    EXPECT_EQ(text.substr(0, 8), "1.2.7.7.");
    EXPECT_EQ(text.substr(text.size() - 4), ".…");
    // 3 characters for "1.2" from the first byte, 2 for each ".7" from the other 4095 bytes, and 4
    // for the end mark, whose ellipsis takes three bytes in UTF-8.
    EXPECT_EQ(text.size(), 3 + 2 * 4095 + 4u);
}

// The month-count policy names follow Russian plural forms: 1 and 21 take one ending, 3 and 24
// another, and 11, 12 and 36 a third. An arc of 0 or 37, the form 01, a bare prefix of a known OID
// and an unlisted OID all give no name.
TEST(DisplayNames, TellingRows) {
    const std::pair<const char*, const char*> names[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.8", "S"},
        {"2.5.4.42", "G"},
        {"1.2.840.113549.1.9.2", "UN"},
        {"1.2.643.3.131.1.1", "ИНН"},
        {"1.2.643.100.4", "ИНН ЮЛ"},
        {"1.3.6.1.5.5.7.3.4", "Защищенная электронная почта"},
        {"1.2.643.2.2.34.6", "Пользователь Центра Регистрации, HTTP, TLS client"},
        {"1.2.643.100.113.6", "Класс средства ЭП КА1"},
        {"1.3.6.1.5.5.7.48.2", "Поставщик центра сертификации"},
        {"1.2.643.3.227.4.2.2", "Средство ЭП владельца «ViPNet CSP» (версия 4.0)"},
        {"1.2.643.3.227.6.1", "Срок действия сертификата 1 месяц"},
        {"1.2.643.3.227.6.3", "Срок действия сертификата 3 месяца"},
        {"1.2.643.3.227.6.11", "Срок действия сертификата 11 месяцев"},
        {"1.2.643.3.227.6.12", "Срок действия сертификата 12 месяцев"},
        {"1.2.643.3.227.6.21", "Срок действия сертификата 21 месяц"},
        {"1.2.643.3.227.6.24", "Срок действия сертификата 24 месяца"},
        {"1.2.643.3.227.6.36", "Срок действия сертификата 36 месяцев"},
    };
    for (const auto& [oid, text] : names) EXPECT_EQ(oidDisplayName(oid).value_or("<none>"), text) << oid;
    for (const char* unknown :
         {"1.2.643.3.227.6.0", "1.2.643.3.227.6.37", "1.2.643.3.227.6.01", "2.5.4", "1.2.3.4"})
        EXPECT_FALSE(oidDisplayName(unknown)) << unknown;

    // Algorithm names come from their own lookup, so an attribute OID gets none there, while
    // extensionDisplayName gives back the OID itself when it has no name for it.
    EXPECT_EQ(algorithmDisplayName("1.2.643.7.1.1.3.3").value_or(""), "ГОСТ Р 34.11/34.10-2012-512");
    EXPECT_EQ(algorithmDisplayName("1.2.643.2.2.98").value_or(""), "ГОСТ Р 34.10-2001 DH");
    EXPECT_FALSE(algorithmDisplayName("2.5.4.3"));
    EXPECT_EQ(extensionDisplayName("1.2.643.100.114"), "Тип идентификации при выдаче сертификата");
    EXPECT_EQ(extensionDisplayName("2.5.29.19"), "2.5.29.19");
}

// tm_year counts years from 1900 and tm_mon counts months from zero; the month is printed in the
// genitive, and hours, minutes and seconds are padded to two digits.
TEST(CertificateDate, RussianMonthsInUtc) {
    std::tm t{};
    t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 9, t.tm_min = 7, t.tm_sec = 3;
    EXPECT_EQ(formatCertificateDate(t), "5 марта 2024 г. 09:07:03 UTC");

    // Times with two-digit and four-digit years are both read, and the unique_ptr frees each time
    // even when an ASSERT returns early.
    const std::pair<const char*, const char*> times[] = {
        {"240101000000Z", "1 января 2024 г. 00:00:00 UTC"},
        {"20491231235959Z", "31 декабря 2049 г. 23:59:59 UTC"},
        {"20510615120000Z", "15 июня 2051 г. 12:00:00 UTC"},
    };
    for (const auto& [text, expected] : times) {
        std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> time(ASN1_TIME_new(), ASN1_TIME_free);
        ASSERT_TRUE(ASN1_TIME_set_string(time.get(), text));
        EXPECT_EQ(formatCertificateDate(time.get()).value_or(""), expected) << text;
    }
    // A null time gives nullopt, not a text.
    EXPECT_FALSE(formatCertificateDate(static_cast<const ASN1_TIME*>(nullptr)));
}

// hexPairs gives lowercase spaced pairs, the word forms give uppercase four-digit groups with a
// short last group, and trailingWords leaves a space after every group, the last one included.
TEST(HexRenderings, Forms) {
    EXPECT_EQ(hexPairs(hexBytes("0a1b2c")), "0a 1b 2c");
    EXPECT_EQ(elementDump(hexBytes("3003020105")), "30 03 02 01 05");
    EXPECT_EQ(wordsRendering(hexBytes("0404A1B2C3D4")), "0404 A1B2 C3D4");
    EXPECT_EQ(wordsRendering(hexBytes("0403A1B2C3")), "0403 A1B2 C3");
    EXPECT_EQ(trailingWords(hexBytes("A1B2C3D4")), "A1B2 C3D4 ");
    EXPECT_EQ(trailingWords(hexBytes("A1B2C3")), "A1B2 C3 ");
    EXPECT_EQ(serialText(hexBytes("012A3B")), "01 2A 3B");
    EXPECT_EQ(upperHexGroups(hexBytes("012A3B")), "012A 3B");
    // A long length is shown as its value.
    EXPECT_EQ(elementDump(hexBytes("0481800102")).substr(0, 8), "04 80 01");
}

TEST(HexRenderings, NeverReadBeyondTheBytes) {
    // Declared 16 content bytes, two present: only those are shown.
    EXPECT_EQ(elementDump(hexBytes("30100102")), "30 10 01 02");
    EXPECT_EQ(wordsRendering(hexBytes("04100102")), "0410 0102");
    // Not even a tag and a length, or a length that cannot be read.
    EXPECT_EQ(elementDump(hexBytes("30")), "");
    // 0x84 announces four more length bytes and none follow; 0x80 is the indefinite form.
    EXPECT_EQ(elementDump(hexBytes("3084")), "");
    EXPECT_EQ(elementDump(hexBytes("3080")), "");
}

// Each case is an extension OID, its DER value in hex and the exact sentence expected, trailing
// spaces included. An OID with no sentence falls back to the element dump, while a known OID whose
// value does not decode gives an empty string. For key usage the flag names come first and the
// value byte follows in lowercase in brackets, so a value that names no flag leaves only the
// bracketed byte after a space.
TEST(ExtensionText, Sentences) {
    struct Case {
        const char* oid;
        const char* valueHex;
        const char* text;
    };
    const Case cases[] = {
        {"2.5.29.15", "030204F0",
         "Цифровая подпись, Неотрекаемость, Шифрование ключей, Шифрование данных (f0)"},
        {"2.5.29.15", "03020106", " (06)"},
        {"2.5.29.15", "03020780", "Цифровая подпись (80)"},
        // EKU: 1.2.643.6.3.1.2.1 by name, 1.2.3.4 by its OID.
        {"2.5.29.37", "300F 06082A85030603010201 06032A0304",
         "Тип участника - Юридическое лицо (1.2.643.6.3.1.2.1) 1.2.3.4 (1.2.3.4) "},
        {"2.5.29.14", "04030A1B2C", "0a 1b 2c"},
        {"2.5.29.32", "3014 3008 06062A8503647101 3008 06062A8503647102",
         "[1]Идентификатор политики=Класс средства ЭП КС1 [2]Идентификатор политики=Класс средства ЭП КС2 "},
        // SAN: an e-mail address adds nothing but is counted.
        {"2.5.29.17", "3012 8105612E622E63 8209782E6578616D706C65", "[2]DNS имя: x.example "},
        {"2.5.29.17", "3011 A40F 300D 310B 3009 0603550403 0C024142", "[1]Имя каталога: CN=AB "},
        {"1.2.643.100.999", "3003020105", "30 03 02 01 05"},
        {"1.2.643.100.111", "0C06D0A0D183D182", "Рут"},
        {"1.2.643.100.112", "3006 0C0141 0C0142",
         "Средство электронной подписи: A Заключение на средство ЭП:  Средство УЦ: B Заключение на средство "
         "УЦ: "},
        {"1.2.643.100.114", "020100", "При личном присутствии"},
        {"1.2.643.100.114", "020103", "Без личного присутствия с использованием сведений из ЕСИА и ЕБС"},
        {"1.2.643.100.114", "020137", "7"},
        {"1.2.643.100.114", "0C03616263", "abc"},
        {"1.3.6.1.4.1.311.21.7", "300D 0608 2A85030381630705 020101",
         "Идентификатор шаблона = 1.2.643.3.227.7.5 "},
        {"1.2.643.2.2.49.2", "300A 3008 0C0141 0C03422643",
         "Ограниченная лицензия на Крипто-Про CSP для использования с закрытым ключом данного сертификата в "
         "рамках "
         "системы \"B&C\", полный текст доступен по адресу A"},
        // CRL distribution points: one whose full name starts with a directory name is counted, not shown.
        {"2.5.29.31", "301A 3008 A006 A004 A402 3000 300E A00C A00A 8608 687474703A2F2F61",
         "[2]URL=http://a "},
        {"1.3.6.1.5.5.7.1.1", "3016 3014 06082B06010505073001 8608 687474703A2F2F62",
         "[1]Метод доступа=Протокол определения состояния сертификата через сеть URL=http://b "},
        {"2.5.29.16", "3022 800F 32303234303330353039303730335A 810F 32303235313233313233353935395A",
         "Действителен с 5 марта 2024 г. 09:07:03 UTC по 31 декабря 2025 г. 23:59:59 UTC"},
        {"2.5.29.16", "3011 810F 32303235313233313233353935395A",
         "Действителен с  по 31 декабря 2025 г. 23:59:59 UTC"},
        {"2.5.29.35", "301D 8003 0A0B0C A111 A40F 300D 310B 3009 0603550403 0C024142 8203 012A3B",
         "Идентификатор ключа=0a 0b 0c Поставщик сертификата: CN=AB Серийный номер сертификата=012A 3B"},
        {"2.5.29.35", "3000", "Идентификатор ключа= "},
        // Values that do not decode give no sentence.
        {"2.5.29.15", "0403010203", ""},
        {"2.5.29.37", "", ""},
        {"2.5.29.32", "3010", ""},
        {"1.2.643.100.112", "0C0141", ""},
    };
    // The OID and the hex are streamed after a failure, so the case that failed can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(extensionText(c.oid, hexBytes(c.valueHex)), c.text) << c.oid << " " << c.valueHex;
}

// The multi-valued RDN yields two attributes in order, so four RDNs give five. The BMPString is
// converted to UTF-8, the INTEGER value is shown as '#' followed by the hex of its whole element,
// and nameOneLine joins name=value pairs with single spaces, using the OID where no short name
// exists.
TEST(NameAttributes, StringTypesAndOrder) {
    // C=RU (PrintableString), CN as BMPString "Ив", a two-attribute RDN
    // (O=A as UTF8String, OU=B as IA5String), and an INTEGER value.
    const auto name = hexBytes(
        "303D"
        "310B 3009 0603550406 13025255"
        "310D 300B 0603550403 1E04 04180432"
        "3114 3008 060355040A 0C0141 3008 060355040B 160142"
        "3109 3007 06022A03 020105");
    const auto attributes = nameAttributes(name);
    ASSERT_EQ(attributes.size(), 5u);
    EXPECT_EQ(attributes[0].oid, "2.5.4.6");
    EXPECT_EQ(attributes[0].value, "RU");
    EXPECT_EQ(attributes[1].value, "Ив");
    EXPECT_EQ(attributes[2].value, "A");
    EXPECT_EQ(attributes[3].oid, "2.5.4.11");
    EXPECT_EQ(attributes[4].oid, "1.2.3");
    EXPECT_EQ(attributes[4].value, "#020105");
    EXPECT_EQ(nameOneLine(attributes), "C=RU CN=Ив O=A OU=B 1.2.3=#020105");
    // Input that is not a SEQUENCE of RDNs gives no attributes at all.
    EXPECT_TRUE(nameAttributes(hexBytes("0403414243")).empty());

    // CN as UTF8String "\u202EAB\u200BC" (a right-to-left override and a
    // zero-width space): the form shows the name as it is meant to read.
    const auto overridden = nameAttributes(hexBytes("3014 3112 3010 0603550403 0C09 E280AE 4142 E2808B 43"));
    ASSERT_EQ(overridden.size(), 1u);
    // Both invisible characters are dropped, leaving only the three letters.
    EXPECT_EQ(overridden[0].value, "ABC");
}

// The signature bytes are 0 to 127, so the last 64 are 64 to 127, and reversed they run from 127
// down to 64. trailingWords turns them into 32 four-digit groups, each followed by a space, which
// is why exactly 32 spaces are counted.
TEST(SignatureInfo, LastSixtyFourBytesReversed) {
    std::string signature;
    for (int i = 0; i < 128; ++i) signature += static_cast<char>(i);
    // SEQUENCE { SEQUENCE {}, SEQUENCE { OID 1.2.643.7.1.1.3.3 }, BIT STRING 00 || signature }
    const auto der = hexBytes("3081 92 3000 300A 0608 2A85030701010303 0381 81 00") + signature;
    auto info = signatureInfo(der);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->algorithmOid, "1.2.643.7.1.1.3.3");
    ASSERT_EQ(info->reversedTail.size(), 64u);
    EXPECT_EQ(static_cast<unsigned char>(info->reversedTail.front()), 127);
    EXPECT_EQ(static_cast<unsigned char>(info->reversedTail.back()), 64);
    const auto words = trailingWords(info->reversedTail);
    EXPECT_EQ(std::count(words.begin(), words.end(), ' '), 32);
    EXPECT_EQ(words.substr(0, 10), "7F7E 7D7C ");

    // Without a BIT STRING there is no info, while a BIT STRING holding only its unused-bits byte
    // gives info with an empty tail.
    EXPECT_FALSE(signatureInfo(hexBytes("3004 3000 3000")));
    auto empty = signatureInfo(hexBytes("3007 3000 3000 030100"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->reversedTail, "");
}

}  // namespace
