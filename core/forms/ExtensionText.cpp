/*
 * Turns a certificate extension's DER value into one line of Russian text for the forms.
 * extensionText looks the OID up in a fixed table of renderers and hands any other OID to
 * elementDump. Each renderer reads the value with readBerElement and readBerChildren, returns an
 * empty string when the outer shape is not what it expects, and skips inner items of the wrong
 * shape. Numbered lists count every item read, so a skipped item leaves a gap in the numbers.
 */
#include "forms/ExtensionText.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>

#include "forms/BerElement.h"
#include "forms/CertificateDate.h"
#include "forms/DisplayNames.h"
#include "forms/HexRenderings.h"
#include "forms/NameAttributes.h"
#include "forms/OidText.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// Context-specific tags: primitive [0], [1], [2] and [6] here, constructed [0], [1] and [4] on the
// next line.
constexpr std::uint8_t kContext0 = 0x80, kContext1 = 0x81, kContext2 = 0x82, kContext6 = 0x86;
constexpr std::uint8_t kConstructed0 = 0xA0, kConstructed1 = 0xA1, kConstructed4 = 0xA4;

// The content of the single element the value must be, with the given tag.
std::optional<std::string_view> contentOf(std::string_view der, std::uint8_t tag) {
    auto e = readBerElement(der);
    if (!e || !e->complete || e->tag != tag) return std::nullopt;
    return e->content;
}

// URL and DNS texts are IA5String bytes; anything that is not UTF-8 is not
// passed on as it stands.
std::string ia5Text(std::string_view bytes) {
    return utf16ToUtf8(utf8ToUtf16(bytes));
}

std::string stringOrEmpty(const BerElement& e) {
    auto text = berStringText(e);
    return text ? *text : std::string();
}

std::string keyUsage(std::string_view der) {
    auto content = contentOf(der, kTagBitString);
    if (!content) return {};
    // The first content octet counts the unused bits; the usage bits follow.
    const std::uint8_t bits = content->size() > 1 ? static_cast<std::uint8_t>((*content)[1]) : 0;
    static constexpr std::pair<std::uint8_t, std::string_view> kNames[] = {{0x80, "Цифровая подпись"},
                                                                           {0x40, "Неотрекаемость"},
                                                                           {0x20, "Шифрование ключей"},
                                                                           {0x10, "Шифрование данных"}};
    std::string out;
    for (const auto& [mask, name] : kNames) {
        if (!(bits & mask)) continue;
        if (!out.empty()) out += ", ";
        out += name;
    }
    char number[8];
    std::snprintf(number, sizeof number, " (%02x)", bits);
    return out + number;
}

std::string extendedKeyUsage(std::string_view der) {
    auto content = contentOf(der, kTagSequence);
    if (!content) return {};
    std::string out;
    for (const auto& usage : readBerChildren(*content)) {
        if (usage.tag != kTagOid) continue;
        const auto oid = oidText(usage.content);
        // An OID without a name shows twice, as its own name and in brackets; each entry ends with
        // a space.
        out += oidDisplayNameOrOid(oid) + " (" + oid + ") ";
    }
    return out;
}

std::string subjectKeyIdentifier(std::string_view der) {
    auto content = contentOf(der, kTagOctetString);
    return content ? hexPairs(*content) : std::string();
}

// A directory name inside a GeneralName ([4], explicit) on one line.
std::optional<std::string> directoryName(const BerElement& generalName) {
    if (generalName.tag != kConstructed4) return std::nullopt;
    return nameOneLine(nameAttributes(generalName.content));
}

std::string authorityKeyIdentifier(std::string_view der) {
    auto content = contentOf(der, kTagSequence);
    if (!content) return {};
    std::string keyId, issuer, serial;
    bool haveIssuer = false, haveSerial = false;
    for (const auto& field : readBerChildren(*content)) {
        // [0] is the key identifier, [1] the issuer's general names (only a first directory name
        // is shown) and [2] the serial number.
        if (field.tag == kContext0) {
            keyId = hexPairs(field.content);
        } else if (field.tag == kConstructed1) {
            auto names = readBerChildren(field.content);
            if (!names.empty()) {
                if (auto name = directoryName(names[0])) {
                    issuer = *name;
                    haveIssuer = true;
                }
            }
        } else if (field.tag == kContext2) {
            serial = upperHexGroups(field.content);
            haveSerial = true;
        }
    }
    // The key identifier label is written even when [0] is absent; issuer and serial appear only
    // when found.
    std::string out = "Идентификатор ключа=" + keyId + " ";
    if (haveIssuer) out += "Поставщик сертификата: " + issuer + " ";
    if (haveSerial) out += "Серийный номер сертификата=" + serial;
    return out;
}

std::string crlDistributionPoints(std::string_view der) {
    auto content = contentOf(der, kTagSequence);
    if (!content) return {};
    std::string out;
    int number = 0;
    for (const auto& point : readBerChildren(*content)) {
        // Counted before any check, so numbers follow positions in the sequence even when a point
        // is skipped.
        ++number;
        if (point.tag != kTagSequence) continue;
        auto fields = readBerChildren(point.content);
        // Path: DistributionPoint SEQUENCE, then its [0] distributionPoint, then [0] fullName,
        // whose first general name must be a [6] URI; further names are not shown.
        if (fields.empty() || fields[0].tag != kConstructed0) continue;
        auto pointName = readBerChildren(fields[0].content);
        if (pointName.empty() || pointName[0].tag != kConstructed0) continue;  // not a full name
        auto names = readBerChildren(pointName[0].content);
        if (names.empty() || names[0].tag != kContext6) continue;
        out += "[" + std::to_string(number) + "]URL=" + ia5Text(names[0].content) + " ";
    }
    return out;
}

std::string authorityInformationAccess(std::string_view der) {
    auto content = contentOf(der, kTagSequence);
    if (!content) return {};
    std::string out;
    int number = 0;
    for (const auto& description : readBerChildren(*content)) {
        ++number;
        auto fields = readBerChildren(description.content);
        // Each description must be a SEQUENCE of an access-method OID and a [6] URI location;
        // other location forms are skipped.
        if (description.tag != kTagSequence || fields.size() < 2 || fields[0].tag != kTagOid) continue;
        if (fields[1].tag != kContext6) continue;
        out += "[" + std::to_string(number) +
               "]Метод доступа=" + oidDisplayNameOrOid(oidText(fields[0].content)) +
               " URL=" + ia5Text(fields[1].content) + " ";
    }
    return out;
}

// GeneralizedTime content "YYYYMMDDHHMMSS[.f]Z".
std::string generalizedTimeText(std::string_view text) {
    // Only the first 14 characters are read; a fraction and the zone letter are ignored, and only
    // the month is range-checked. Example: 20240305090703Z gives 5 марта 2024 г. 09:07:03 UTC.
    if (text.size() < 14) return {};
    int digits[14];
    for (int i = 0; i < 14; ++i) {
        if (text[i] < '0' || text[i] > '9') return {};
        digits[i] = text[i] - '0';
    }
    auto number = [&](int from, int count) {
        int v = 0;
        for (int i = 0; i < count; ++i) v = v * 10 + digits[from + i];
        return v;
    };
    std::tm utc{};
    utc.tm_year = number(0, 4) - 1900;
    utc.tm_mon = number(4, 2) - 1;
    utc.tm_mday = number(6, 2);
    utc.tm_hour = number(8, 2);
    utc.tm_min = number(10, 2);
    utc.tm_sec = number(12, 2);
    if (utc.tm_mon < 0 || utc.tm_mon > 11) return {};
    return formatCertificateDate(utc);
}

std::string privateKeyUsagePeriod(std::string_view der) {
    auto content = contentOf(der, kTagSequence);
    if (!content) return {};
    std::string notBefore, notAfter;
    for (const auto& field : readBerChildren(*content)) {
        // The content of [0] and [1] is read directly as time text, the tag standing in place of a
        // GeneralizedTime tag; a bound that is missing leaves an empty gap in the sentence.
        if (field.tag == kContext0) notBefore = generalizedTimeText(field.content);
        if (field.tag == kContext1) notAfter = generalizedTimeText(field.content);
    }
    return "Действителен с " + notBefore + " по " + notAfter;
}

std::string certificatePolicies(std::string_view der) {
    auto content = contentOf(der, kTagSequence);
    if (!content) return {};
    std::string out;
    int number = 0;
    for (const auto& policy : readBerChildren(*content)) {
        ++number;
        auto fields = readBerChildren(policy.content);
        // Only the policy identifier is shown; any qualifiers after it are not read.
        if (policy.tag != kTagSequence || fields.empty() || fields[0].tag != kTagOid) continue;
        out += "[" + std::to_string(number) +
               "]Идентификатор политики=" + oidDisplayNameOrOid(oidText(fields[0].content)) + " ";
    }
    return out;
}

std::string signingToolOfOwner(std::string_view der) {
    auto e = readBerElement(der);
    // Any string-typed element is taken; another tag gives empty text.
    if (!e || !e->complete) return {};
    return stringOrEmpty(*e);
}

std::string signingToolsOfIssuer(std::string_view der) {
    auto content = contentOf(der, kTagSequence);
    if (!content) return {};
    auto strings = readBerChildren(*content);
    auto at = [&](std::size_t i) { return i < strings.size() ? stringOrEmpty(strings[i]) : std::string(); };
    // The output order is not the sequence order: elements 0, 2, 1, 3. A missing element gives
    // empty text in its place.
    return "Средство электронной подписи: " + at(0) + " Заключение на средство ЭП: " + at(2) +
           " Средство УЦ: " + at(1) + " Заключение на средство УЦ: " + at(3);
}

std::string identificationKind(std::string_view der) {
    auto e = readBerElement(der);
    if (!e) return {};
    // A one-byte INTEGER from 0 to 3 picks a fixed phrase; anything else has its content read as
    // UTF-8, whatever its tag.
    if (e->tag == kTagInteger && e->content.size() == 1) {
        static constexpr std::string_view kKinds[] = {
            "При личном присутствии", "Без личного присутствия с использованием квалифицированной ЭП",
            "Без личного присутствия с использованием персональных данных, записанных на электронный "
            "носитель из "
            "заграничного паспорта",
            "Без личного присутствия с использованием сведений из ЕСИА и ЕБС"};
        const auto value = static_cast<std::uint8_t>(e->content[0]);
        if (value < 4) return std::string(kKinds[value]);
    }
    BerElement asText = *e;
    asText.tag = kTagUtf8String;
    return stringOrEmpty(asText);
}

std::string cryptoProLicense(std::string_view der) {
    auto outer = readBerElement(der);
    if (!outer || !outer->complete) return {};
    // The outer element's tag is not checked; its content must be a SEQUENCE of at least two
    // strings, of which the second names the system and the first gives the address.
    auto inner = contentOf(outer->content, kTagSequence);
    if (!inner) return {};
    auto strings = readBerChildren(*inner);
    if (strings.size() < 2) return {};
    return "Ограниченная лицензия на Крипто-Про CSP для использования с закрытым ключом данного сертификата "
           "в "
           "рамках системы \"" +
           stringOrEmpty(strings[1]) + "\", полный текст доступен по адресу " + stringOrEmpty(strings[0]);
}

std::string certificateTemplate(std::string_view der) {
    auto content = contentOf(der, kTagSequence);
    if (!content) return {};
    auto fields = readBerChildren(*content);
    // Only the template OID is shown; version numbers after it are ignored.
    if (fields.empty() || fields[0].tag != kTagOid) return {};
    return "Идентификатор шаблона = " + oidText(fields[0].content) + " ";
}

std::string subjectAlternativeName(std::string_view der) {
    auto content = contentOf(der, kTagSequence);
    if (!content) return {};
    std::string out;
    int number = 0;
    for (const auto& name : readBerChildren(*content)) {
        ++number;
        // Only directory names ([4]) and DNS names ([2]) are shown; other general names are
        // skipped but still counted.
        if (auto directory = directoryName(name))
            out += "[" + std::to_string(number) + "]Имя каталога: " + *directory + " ";
        else if (name.tag == kContext2)
            out += "[" + std::to_string(number) + "]DNS имя: " + ia5Text(name.content) + " ";
    }
    return out;
}

}  // namespace

std::string extensionText(std::string_view oid, std::string_view der) {
    using Renderer = std::string (*)(std::string_view);
    static constexpr std::pair<std::string_view, Renderer> kRenderers[] = {
        {"2.5.29.15", keyUsage},
        {"2.5.29.37", extendedKeyUsage},
        {"2.5.29.14", subjectKeyIdentifier},
        {"2.5.29.35", authorityKeyIdentifier},
        {"2.5.29.31", crlDistributionPoints},
        {"1.3.6.1.5.5.7.1.1", authorityInformationAccess},
        {"2.5.29.16", privateKeyUsagePeriod},
        {"2.5.29.32", certificatePolicies},
        {"1.2.643.100.111", signingToolOfOwner},
        {"1.2.643.100.112", signingToolsOfIssuer},
        {"1.2.643.100.114", identificationKind},
        {"1.2.643.2.2.49.2", cryptoProLicense},
        {"1.3.6.1.4.1.311.21.7", certificateTemplate},
        {"2.5.29.17", subjectAlternativeName},
    };
    // Exact text comparison of the dotted OID; an OID not in the table is handed to elementDump.
    for (const auto& [known, render] : kRenderers)
        if (known == oid) return render(der);
    return elementDump(der);
}

}  // namespace quorvex
