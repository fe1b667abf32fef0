/*
 * Reads BER elements from a byte view without copying: each BerElement's views point into the
 * caller's bytes, which must outlive them. readBerChildren steps through a constructed element's
 * content one complete element at a time, and berStringText turns string-typed elements into UTF-8
 * by way of UTF-16.
 */
#include "forms/BerElement.h"

#include <string>

#include "xml/TextConversions.h"

namespace quorvex {

std::optional<BerElement> readBerElement(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    BerElement e;
    e.tag = static_cast<std::uint8_t>(bytes[0]);
    const auto first = static_cast<std::uint8_t>(bytes[1]);
    std::size_t header = 2;
    if (first < 0x80) {
        e.declaredLength = first;
    } else {
        // Example: 30 82 01 0A gives count 2, length 0x010A = 266 and a header of 4 bytes. A first
        // octet of 0x80 (count 0) is the indefinite form and is refused.
        const std::size_t count = first & 0x7F;
        if (count == 0 || count > 4 || bytes.size() < 2 + count) return std::nullopt;
        std::size_t length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | static_cast<std::uint8_t>(bytes[2 + i]);
        e.declaredLength = length;
        header += count;
    }
    const std::size_t available = bytes.size() - header;
    e.complete = e.declaredLength <= available;
    const std::size_t present = e.complete ? e.declaredLength : available;
    e.content = bytes.substr(header, present);
    e.whole = bytes.substr(0, header + present);
    return e;
}

std::vector<BerElement> readBerChildren(std::string_view bytes) {
    std::vector<BerElement> children;
    while (!bytes.empty()) {
        auto e = readBerElement(bytes);
        if (!e || !e->complete) break;
        children.push_back(*e);
        // Each step advances by at least the two header bytes, so the loop ends even on
        // zero-length elements.
        bytes.remove_prefix(e->whole.size());
    }
    return children;
}

std::optional<std::string> berStringText(const BerElement& element) {
    switch (element.tag) {
        case kTagUtf8String:
            // Re-encode so that malformed sequences cannot travel further.
            return utf16ToUtf8(utf8ToUtf16(element.content));
        case kTagBmpString:
            return utf16ToUtf8(bigEndianUtf16ToUtf16(element.content));
        case 0x1C: {  // UniversalString: big-endian UCS-4
            std::u16string text;
            // A trailing group of fewer than four bytes is dropped.
            for (std::size_t i = 0; i + 4 <= element.content.size(); i += 4) {
                char32_t c = 0;
                for (std::size_t k = 0; k < 4; ++k)
                    c = (c << 8) | static_cast<std::uint8_t>(element.content[i + k]);
                if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
                // Example: U+1F600 less 0x10000 is 0xF600, giving the surrogate pair D83D DE00.
                if (c >= 0x10000) {
                    c -= 0x10000;
                    text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
                    text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
                } else {
                    text.push_back(static_cast<char16_t>(c));
                }
            }
            return utf16ToUtf8(text);
        }
        case 0x12:  // NumericString
        case 0x13:  // PrintableString
        case 0x14:  // TeletexString
        case 0x15:  // VideotexString
        case 0x16:  // IA5String
        case 0x1A:  // VisibleString
        case 0x1B:  // GeneralString
        case 0x19:  // GraphicString
        {
            std::u16string text;
            // Each byte becomes the code unit of the same value, so bytes 0x80 to 0xFF read as
            // Latin-1.
            for (char c : element.content) text.push_back(static_cast<std::uint8_t>(c));
            return utf16ToUtf8(text);
        }
        default:
            return std::nullopt;
    }
}

}  // namespace quorvex
