/*
 * Encodes ASN.1 values in DER as byte strings and reads back the header of one encoded element.
 * Each writer builds its content octets and passes them to element, which adds the tag and the
 * octets from length, so results nest by concatenation. oidContent and oid return nothing for text
 * that is not a valid dotted OID. readHeader returns nothing for any header it does not accept.
 */
#include "request/Der.h"

#include <algorithm>

namespace quorvex::der {

// Lengths below 128 take one byte. Longer ones are the big-endian bytes of n, without leading
// zeros, after a count byte: n = 300 yields 01 2C and the result 82 01 2C, while n = 0 gives the
// single byte 00.
std::string length(std::size_t n) {
    if (n < 0x80) return std::string(1, static_cast<char>(n));
    std::string bytes;
    for (std::size_t v = n; v != 0; v >>= 8) bytes.insert(bytes.begin(), static_cast<char>(v & 0xFF));
    return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

std::string element(unsigned char tag, std::string_view content) {
    std::string out(1, static_cast<char>(tag));
    out += length(content.size());
    out.append(content);
    return out;
}

std::string sequence(std::string_view content) {
    return element(kSequence, content);
}

std::string sequence(const std::vector<std::string>& members) {
    std::string content;
    for (const auto& m : members) content += m;
    return sequence(content);
}

// Takes the members by value so sorting leaves the caller's vector alone; duplicates are kept.
std::string setOf(std::vector<std::string> members) {
    // X.690 11.6: ordered as octet strings, the shorter first when one is a prefix.
    std::sort(members.begin(), members.end(), [](const std::string& a, const std::string& b) {
        // Bytes compare as unsigned, so 0x80 and above sort after 0x7F rather than before it as
        // signed chars would.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
    std::string content;
    for (const auto& m : members) content += m;
    return element(kSet, content);
}

std::string integer(std::int64_t value) {
    std::string bytes;
    auto v = static_cast<std::uint64_t>(value);
    // All eight bytes of the two's complement value are written first, most significant first, and
    // trimmed afterwards.
    for (int i = 0; i < 8; ++i) bytes.insert(bytes.begin(), static_cast<char>((v >> (8 * i)) & 0xFF));
    // Minimal two's complement: drop a leading byte that only repeats the sign.
    while (bytes.size() > 1) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        // A leading 00 goes only when the next byte's top bit is clear, and a leading FF only when
        // it is set, so the sign survives: 128 ends as 00 80, -1 as FF, 0 as 00.
        if ((b0 == 0x00 && (b1 & 0x80) == 0) || (b0 == 0xFF && (b1 & 0x80) != 0))
            bytes.erase(bytes.begin());
        else
            break;
    }
    return element(kInteger, bytes);
}

std::string boolean(bool value) {
    // DER requires TRUE to be the byte FF.
    return element(kBoolean, std::string(1, value ? '\xFF' : '\x00'));
}

std::string octetString(std::string_view bytes) {
    return element(kOctetString, bytes);
}

std::string bitString(std::string_view bytes, unsigned unusedBits) {
    // The first content byte is the count of unused bits, so an empty string with 0 encodes as 03
    // 01 00.
    std::string content(1, static_cast<char>(unusedBits));
    content.append(bytes);
    return element(kBitString, content);
}

std::string bmpString(std::u16string_view text) {
    std::string content;
    content.reserve(text.size() * 2);
    for (char16_t c : text) {
        // Each code unit goes high byte first; surrogate pairs pass through as two separate units.
        content.push_back(static_cast<char>(c >> 8));
        content.push_back(static_cast<char>(c & 0xFF));
    }
    return element(kBmpString, content);
}

std::optional<std::string> oidContent(std::string_view dotted) {
    std::vector<std::uint64_t> arcs;
    std::size_t i = 0;
    while (true) {
        std::size_t j = i;
        std::uint64_t v = 0;
        while (j < dotted.size() && dotted[j] >= '0' && dotted[j] <= '9') {
            // Refuses an arc before multiplying whenever v * 10 + 9 could exceed 64 bits.
            if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
            v = v * 10 + static_cast<std::uint64_t>(dotted[j] - '0');
            ++j;
        }
        // An empty arc (empty text, two dots, a leading or trailing dot) or an arc with a leading
        // zero is refused. The j == i test comes first, so dotted[i] is never read past the end.
        if (j == i || (dotted[i] == '0' && j - i > 1)) return std::nullopt;
        arcs.push_back(v);
        if (j == dotted.size()) break;
        if (dotted[j] != '.') return std::nullopt;
        i = j + 1;
    }
    if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return std::nullopt;
    // Keeps arcs[0] * 40 + arcs[1], at most 80 + arcs[1], from overflowing.
    if (arcs[1] > UINT64_MAX - 80) return std::nullopt;

    std::string content;
    // Base-128 groups, most significant first, with the top bit set on every byte but the last.
    auto put = [&content](std::uint64_t v) {
        std::string base128(1, static_cast<char>(v & 0x7F));
        for (v >>= 7; v != 0; v >>= 7) base128.insert(base128.begin(), static_cast<char>(0x80 | (v & 0x7F)));
        content += base128;
    };
    // The first two arcs share one value: for 1.2.840 that is 42, the byte 2A, and 840 then
    // becomes 86 48.
    put(arcs[0] * 40 + arcs[1]);
    for (std::size_t k = 2; k < arcs.size(); ++k) put(arcs[k]);
    return content;
}

std::optional<std::string> oid(std::string_view dotted) {
    auto content = oidContent(dotted);
    if (!content) return std::nullopt;
    return element(kOid, *content);
}

std::string explicitTag(unsigned n, std::string_view content) {
    // A0 marks a context-specific, constructed tag; n = 4 gives tag A4. Only the low five bits of
    // n are used.
    return element(static_cast<unsigned char>(0xA0 | (n & 0x1F)), content);
}

std::optional<Header> readHeader(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    Header h;
    h.tag = static_cast<unsigned char>(bytes[0]);
    if ((h.tag & 0x1F) == 0x1F) return std::nullopt;  // multi-byte tags do not occur here
    const auto first = static_cast<unsigned char>(bytes[1]);
    std::size_t pos = 2;
    if (first < 0x80) {
        h.contentSize = first;
    } else {
        const std::size_t count = first & 0x7F;
        // A count of 0 is the indefinite form and is refused, as are counts above four bytes and
        // length bytes that run past the input.
        if (count == 0 || count > 4 || bytes.size() < pos + count) return std::nullopt;
        for (std::size_t k = 0; k < count; ++k)
            h.contentSize = (h.contentSize << 8) | static_cast<unsigned char>(bytes[pos + k]);
        pos += count;
    }
    h.headerSize = pos;
    // The header is accepted only when the whole content lies within bytes, so callers can slice
    // the content without further checks.
    if (h.contentSize > bytes.size() - pos) return std::nullopt;
    return h;
}

}  // namespace quorvex::der
