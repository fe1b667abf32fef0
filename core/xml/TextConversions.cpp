/*
 * Converts text between UTF-8, UTF-16, big-endian UTF-16 bytes and windows-1251, and escapes text
 * for XML. Every UTF-8 reader goes through decodeUtf8, which turns each bad sequence into U+FFFD.
 * Windows-1251 bytes from 0x80 up go through the kCp1251Upper table, and ASCII passes unchanged.
 * Two-step conversions such as cp1251ToUtf8 chain the one-step ones through UTF-16.
 */
#include "xml/TextConversions.h"

#include <array>

namespace quorvex {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// windows-1251, bytes 0x80..0xFF; 0 marks the one unassigned byte (0x98).
constexpr std::array<char16_t, 128> kCp1251Upper = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Turns cp1251ByteOf's -1 into "?", so each UTF-16 unit without a byte becomes one "?", each half
// of a surrogate pair included.
char cp1251Byte(char16_t c) {
    const int b = cp1251ByteOf(c);
    return b < 0 ? '?' : static_cast<char>(b);
}

// Encodes by range in one to four bytes. U+00E9 is below 0x800, giving 0xC0 | 0x03 = 0xC3 and 0x80
// | 0x29 = 0xA9. Its one caller passes no surrogate and nothing past U+10FFFF.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

char16_t cp1251Character(unsigned char byte) {
    return byte < 0x80 ? byte : kCp1251Upper[byte - 0x80];
}

int cp1251ByteOf(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    // А..я, most of any Russian text, lie in one run at 0xC0.
    if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(0xC0 + (c - 0x0410));
    // Any other character is found by scanning all 128 entries; its byte is the entry's index plus
    // 0x80.
    for (std::size_t i = 0; i < kCp1251Upper.size(); ++i)
        if (kCp1251Upper[i] != 0 && kCp1251Upper[i] == c) return static_cast<int>(0x80 + i);
    return -1;
}

namespace {

// The one UTF-8 decoder: gives `emit` each character, or U+FFFD for what is
// malformed, overlong, truncated or an encoded surrogate; never reads past
// the input.
template <typename Emit>
void decodeUtf8(std::string_view in, Emit&& emit) {
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            emit(char32_t(b0));
            ++i;
            continue;
        }
        // The lead byte's top bits give the continuation count, the payload bits and the smallest
        // value that length may encode. Leads F5 to F7 pass the mask and then fail the 0x10FFFF
        // check below.
        int extra;
        char32_t c;
        char32_t min;
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1, c = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, c = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, c = b0 & 0x07, min = 0x10000;
        } else {
            emit(char32_t(kReplacement));
            ++i;
            continue;
        }
        // j counts the lead and the continuation bytes taken. It stops at the input's end or at a
        // byte that is not a continuation, which is left for the next round: for C3 41, one U+FFFD
        // covers C3 and 41 then gives A.
        std::size_t j = 1;
        for (; j <= static_cast<std::size_t>(extra); ++j) {
            if (i + j >= in.size()) break;
            const auto b = static_cast<unsigned char>(in[i + j]);
            if ((b & 0xC0) != 0x80) break;
            c = (c << 6) | (b & 0x3F);
        }
        if (j <= static_cast<std::size_t>(extra)) {
            // Truncated sequence: replace what was consumed, resume at the stray byte.
            emit(char32_t(kReplacement));
            i += j;
            continue;
        }
        i += j;
        // A complete sequence still yields one U+FFFD for an overlong form, a value past U+10FFFF
        // or a surrogate. For example, C0 80 decodes to 0, which is below min 0x80.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            emit(char32_t(kReplacement));
        else
            emit(c);
    }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    // From U+10000 on, a pair: U+1F600 less 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00
    // + 0x200 = DE00.
    decodeUtf8(in, [&out](char32_t c) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    });
    return out;
}

bool isWellFormedUtf8(std::string_view in) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            ++p;
            continue;
        }
        // The second byte's range depends on the first (RFC 3629, table 3-7 of Unicode).
        int extra;
        // lo and hi narrow the second byte. After E0 it must be A0 or more (no overlong form),
        // after ED at most 9F (no surrogates), after F0 at least 90, and after F4 at most 8F
        // (nothing past U+10FFFF). C0, C1 and F5 upward fail the lead ranges.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF)
            extra = 1;
        else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else
            return false;
        // Fewer than extra + 1 bytes left fails here, so no check below reads past end.
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int k = 2; k <= extra; ++k)
            if ((p[k] & 0xC0) != 0x80) return false;
        p += extra + 1;
    }
    return true;
}

std::string wellFormedUtf8(std::string text) {
    if (isWellFormedUtf8(text)) return text;
    return utf16ToUtf8(utf8ToUtf16(text));
}

std::string utf8FromFixedField(std::string_view bytes) {
    // The last lead byte and the continuation bytes after it: when fewer than
    // its sequence needs, the field ended inside that character.
    std::size_t lead = bytes.size();
    // Steps back over at most three trailing continuation bytes, leaving lead - 1 at the candidate
    // lead byte.
    while (lead > 0 && bytes.size() - lead < 3 &&
           (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead > 0) {
        const auto first = static_cast<unsigned char>(bytes[lead - 1]);
        const std::size_t needed = first >= 0xF0 && first <= 0xF4   ? 4
                                   : first >= 0xE0 && first <= 0xEF ? 3
                                   : first >= 0xC2 && first <= 0xDF ? 2
                                                                    : 0;
        // A field ending E2 80 has lead - 1 at E2, which needs 3 bytes but has 2, so both go. A
        // complete ending such as D0 96, or an ASCII last byte (needed 0), keeps everything.
        if (needed > 0 && bytes.size() - (lead - 1) < needed) bytes = bytes.substr(0, lead - 1);
    }
    return wellFormedUtf8(std::string(bytes));
}

std::string utf16ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size() * 2);
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // A high surrogate followed by a low one joins: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600 and skips the low unit. Any other surrogate becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string utf16ToCp1251(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (char16_t c : in) out.push_back(cp1251Byte(c));
    return out;
}

std::u16string cp1251ToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    for (char ch : in) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(b);
        } else {
            const char16_t c = kCp1251Upper[b - 0x80];
            // The unassigned byte's 0 entry becomes U+FFFD, never a 0 character.
            out.push_back(c ? c : kReplacement);
        }
    }
    return out;
}

std::string utf8ToCp1251(std::string_view utf8) {
    // As through UTF-16, without making it: a character beyond the BMP is two
    // code units there, so two "?".
    std::string out;
    out.reserve(utf8.size());
    decodeUtf8(utf8, [&out](char32_t c) {
        if (c >= 0x10000)
            out += "??";
        else
            out.push_back(cp1251Byte(static_cast<char16_t>(c)));
    });
    return out;
}

std::string cp1251ToUtf8(std::string_view cp1251) {
    return utf16ToUtf8(cp1251ToUtf16(cp1251));
}

std::u16string bigEndianUtf16ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size() / 2);
    // i + 1 < size stops before an odd last byte. Each pair is high byte first, so 04 10 gives
    // U+0410.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                            static_cast<unsigned char>(bytes[i + 1])));
    return out;
}

std::string utf16ToBigEndianBytes(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size() * 2);
    for (char16_t c : utf16) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works byte by byte. The bytes of UTF-8 multibyte characters are all 0x80 or above and match
    // none of these cases, so those characters pass intact. Escaping both quotes suits either kind
    // of attribute value.
    for (char c : text) {
        switch (c) {
            case '"':
                out += "&#x22;";
                break;
            case '&':
                out += "&#x26;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            case '<':
                out += "&#x3C;";
                break;
            case '>':
                out += "&#x3E;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace quorvex
