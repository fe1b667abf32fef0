/*
 * Converts bytes to hexadecimal text, two digits per byte, and back. Decoding gives a result only
 * when the whole input is valid: an odd length or any non-digit character returns nothing.
 */
#include "common/Hex.h"

namespace quorvex {

std::string hexEncode(std::string_view bytes, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // High nibble first: the byte 0xA5 gives 'A' then '5', or "a5" in lower case.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> hexDecode(std::string_view digits) {
    if (digits.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexDigitValue(digits[i]);
        const int low = hexDigitValue(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits make one byte: '7' and 'f' give (7 << 4) | 15 = 127.
        out.push_back(static_cast<char>((high << 4) | low));
    }
    return out;
}

}  // namespace quorvex
