#include "request/SubjectName.h"

#include <algorithm>

#include "common/AsciiText.h"
#include "common/Hex.h"
#include "request/Der.h"
#include "request/EncodeErrors.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

constexpr char kSeparator = ',';
constexpr char kQuote = '"';

// Separator and quote are ASCII, so the UTF-8 bytes split exactly where the
// UTF-16 text would.
std::vector<std::string_view> splitPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == kQuote) {
            if (i + 1 < text.size() && text[i + 1] == kQuote) {
                ++i;  // an escaped quote stays in the piece
            } else {
                quoted = !quoted;
            }
        } else if (c == kSeparator && !quoted) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::string unquote(std::string_view raw) {
    std::string value;
    value.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        value.push_back(raw[i]);
        if (raw[i] == kQuote && i + 1 < raw.size() && raw[i + 1] == kQuote) ++i;
    }
    if (!value.empty() && value.front() == kQuote && value.back() == kQuote) {
        value = value.size() == 1 ? std::string() : value.substr(1, value.size() - 2);
    }
    return value;
}

// Pairs of digits while the first of a pair is a digit; a lone or
// non-hexadecimal second character gives zero low bits and ends the reading.
std::string lenientHexBytes(std::string_view digits) {
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexDigitValue(digits[i]);
        if (high < 0) break;
        const int low = i + 1 < digits.size() ? hexDigitValue(digits[i + 1]) : -1;
        bytes.push_back(static_cast<char>((high << 4) | (low < 0 ? 0 : low)));
        if (low < 0) break;
    }
    return bytes;
}

bool printableCharacter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
}

// The content is valid for its string type: anything else is read
// differently (or not at all) by the CA, and the request's signature over
// the bytes as written no longer holds for what it reads.
bool validStringContent(unsigned char tag, std::string_view content) {
    switch (tag) {
        case der::kUtf8String:
            return isWellFormedUtf8(content);
        case der::kPrintableString:
            return std::all_of(content.begin(), content.end(),
                               [](char c) { return printableCharacter(static_cast<unsigned char>(c)); });
        case der::kIa5String:
            return std::all_of(content.begin(), content.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        case 0x1E: {  // BMPString: UTF-16 big-endian without surrogates
            if (content.size() % 2 != 0) return false;
            for (std::size_t i = 0; i < content.size(); i += 2) {
                const auto high = static_cast<unsigned char>(content[i]);
                if (high >= 0xD8 && high <= 0xDF) return false;
            }
            return true;
        }
        default:
            return false;
    }
}

// Strict reading for the request: every character a digit, an even count,
// and exactly one complete element in DER (minimal length, nothing after
// it) of a string type an unstructured name may have (PKCS #9: IA5String
// or a DirectoryString; TeletexString and UniversalString are left out),
// with content valid for that type.
std::optional<std::string> strictHexElement(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    const auto decoded = hexDecode(digits);
    if (!decoded) return std::nullopt;
    const std::string& bytes = *decoded;
    auto header = der::readHeader(bytes);
    if (!header || header->headerSize + header->contentSize != bytes.size()) return std::nullopt;
    const std::string_view content = std::string_view(bytes).substr(header->headerSize);
    if (!validStringContent(header->tag, content)) return std::nullopt;
    // The length as DER writes it, and no other way.
    if (der::element(header->tag, std::string(content)) != bytes) return std::nullopt;
    return bytes;
}

enum class StringKind { Numeric, Printable, Ia5, Utf8 };

StringKind stringKindFor(std::string_view type, const std::u16string& value) {
    if (type == kOidOgrn || type == kOidSnils || type == kOidInnLegalEntity || type == kOidInn ||
        type == kOidOgrnip)
        return StringKind::Numeric;
    if (type == kOidEmail) return StringKind::Ia5;
    if (type == kOidCountry) return StringKind::Printable;
    if (type == kOidUnstructuredName) {
        for (char16_t c : value)
            if (c < 0x1F || c > 0x7F) return StringKind::Utf8;
        return StringKind::Printable;
    }
    return StringKind::Utf8;
}

bool inRepertoire(StringKind kind, char16_t c) {
    switch (kind) {
        case StringKind::Numeric:
            return (c >= '0' && c <= '9') || c == ' ';
        case StringKind::Printable:
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   std::u16string_view(u" '()+,-./:=?").find(c) != std::u16string_view::npos;
        case StringKind::Ia5:
            return c < 0x80;
        case StringKind::Utf8:
            return true;
    }
    return false;
}

Result<std::string> encodeValue(const tripleValueWide& component) {
    if (component.type == kOidUnstructuredName && !component.value.empty() &&
        component.value.front() == '#') {
        // The hexadecimal form carries the value's own encoding.
        auto element = strictHexElement(std::string_view(component.value).substr(1));
        if (!element) return encoderError(kEncodeInvalidHexValue);
        return *element;
    }
    const std::u16string wide = utf8ToUtf16(component.value);
    const StringKind kind = stringKindFor(component.type, wide);
    if (kind == StringKind::Utf8) return der::element(der::kUtf8String, utf16ToUtf8(wide));

    std::string narrow;
    narrow.reserve(wide.size());
    for (char16_t c : wide) {
        if (!inRepertoire(kind, c)) {
            return encoderError(kind == StringKind::Numeric     ? kEncodeInvalidNumericString
                                : kind == StringKind::Printable ? kEncodeInvalidPrintableString
                                                                : kEncodeInvalidIa5String);
        }
        narrow.push_back(static_cast<char>(c));
    }
    const unsigned char tag = kind == StringKind::Numeric     ? der::kNumericString
                              : kind == StringKind::Printable ? der::kPrintableString
                                                              : der::kIa5String;
    return der::element(tag, narrow);
}

}  // namespace

NameComponents parseNameComponents(std::string_view text) {
    NameComponents components;
    for (std::string_view piece : splitPieces(text)) {
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) continue;
        tripleValueWide component;
        component.type = std::string(trimmed(piece.substr(0, equals)));
        component.value = unquote(trimmed(piece.substr(equals + 1)));
        if (component.type == kOidUnstructuredName && !component.value.empty() &&
            component.value.front() == '#')
            component.display = decodeHexNameValue(component.value);
        else
            component.display = component.value;
        components.push_back(std::move(component));
    }
    return components;
}

std::optional<NameComponents> parseNameString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parseNameComponents(*text);
}

std::optional<std::string> decodeHexNameValue(std::string_view value) {
    if (value.empty() || value.front() != '#') return std::nullopt;
    const std::string bytes = lenientHexBytes(value.substr(1));
    if (bytes.size() < 2) return std::nullopt;
    std::size_t pos = 2;
    std::size_t declared = static_cast<unsigned char>(bytes[1]);
    if (declared >= 0x80) {
        const std::size_t count = declared & 0x03;
        declared = 0;
        for (std::size_t k = 0; k < count; ++k, ++pos)
            declared = (declared << 8) | (pos < bytes.size() ? static_cast<unsigned char>(bytes[pos]) : 0);
    }
    // The declared length is not trusted beyond the bytes actually given.
    if (pos >= bytes.size()) return std::nullopt;
    const std::size_t available = bytes.size() - pos;
    const std::size_t n = declared < available ? declared : available;
    if (n == 0) return std::nullopt;
    return utf16ToUtf8(utf8ToUtf16(std::string_view(bytes).substr(pos, n)));
}

Result<std::string> encodeSubjectName(const std::optional<NameComponents>& components) {
    if (!components) return encoderError(kEncodeMissingInput);
    std::string rdns;
    for (const auto& component : *components) {
        auto type = der::oid(component.type);
        if (!type) return encoderError(kEncodeInvalidOid);
        auto value = encodeValue(component);
        if (!value) return value.error();
        rdns += der::setOf({der::sequence(*type + *value)});
    }
    return der::sequence(rdns);
}

}  // namespace quorvex
