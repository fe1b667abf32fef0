/*
 * Formats bytes and BER elements as hexadecimal text for the forms. Every function writes through
 * appendHex, which prints a value as at least two digits in upper or lower case. The functions
 * differ in case, in whether bytes stand alone or in pairs, and in where the blanks go. The two
 * element renderings read a single element with readBerElement and return empty text when it
 * cannot be read.
 */
#include "forms/HexRenderings.h"

#include <cstdint>
#include <cstdio>

#include "forms/BerElement.h"

namespace quorvex {
namespace {

void appendHex(std::string& out, std::size_t value, bool upper) {
    char buffer[24];
    // %02 sets a minimum width, so a larger value such as 0x1A2 prints in full as "1a2"; 24 bytes
    // hold every size_t in hex.
    std::snprintf(buffer, sizeof buffer, upper ? "%02zX" : "%02zx", value);
    out += buffer;
}

std::uint8_t byteAt(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

}  // namespace

std::string hexPairs(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        appendHex(out, byteAt(bytes, i), false);
    }
    return out;
}

std::string elementDump(std::string_view element) {
    auto e = readBerElement(element);
    if (!e) return {};
    std::string out;
    out.reserve(6 + e->content.size() * 3);
    appendHex(out, e->tag, false);
    out += ' ';
    // The declared length is printed even when fewer content bytes are present; tag 0x30, length 3
    // and content 02 01 05 give "30 03 02 01 05".
    appendHex(out, e->declaredLength, false);
    for (std::size_t i = 0; i < e->content.size(); ++i) {
        out += ' ';
        appendHex(out, byteAt(e->content, i), false);
    }
    return out;
}

std::string wordsRendering(std::string_view element) {
    auto e = readBerElement(element);
    if (!e) return {};
    std::string out;
    out.reserve(5 + e->content.size() * 3);
    appendHex(out, e->tag, true);
    // Tag and length are printed with no blank between them, for example "0440".
    appendHex(out, e->declaredLength, true);
    for (std::size_t i = 0; i < e->content.size(); i += 2) {
        out += ' ';
        appendHex(out, byteAt(e->content, i), true);
        // With an odd number of content bytes, the last group holds a single byte.
        if (i + 1 < e->content.size()) appendHex(out, byteAt(e->content, i + 1), true);
    }
    return out;
}

std::string trailingWords(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    // Each group is followed by a blank, so bytes 01 2A 3B give "012A 3B " with a trailing blank.
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        appendHex(out, byteAt(bytes, i), true);
        if (i + 1 < bytes.size()) appendHex(out, byteAt(bytes, i + 1), true);
        out += ' ';
    }
    return out;
}

// Matches hexPairs except that the digits are upper case.
std::string serialText(std::string_view bigEndianBytes) {
    std::string out;
    out.reserve(bigEndianBytes.size() * 3);
    for (std::size_t i = 0; i < bigEndianBytes.size(); ++i) {
        if (i) out += ' ';
        appendHex(out, byteAt(bigEndianBytes, i), true);
    }
    return out;
}

std::string upperHexGroups(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    // A blank goes before every group except the first: bytes 01 2A 3B give "012A 3B".
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (i) out += ' ';
        appendHex(out, byteAt(bytes, i), true);
        if (i + 1 < bytes.size()) appendHex(out, byteAt(bytes, i + 1), true);
    }
    return out;
}

}  // namespace quorvex
