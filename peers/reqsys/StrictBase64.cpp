/*
 * Encodes and decodes standard Base64 with '=' padding. Decoding accepts only text that the
 * encoder would produce for some byte string and returns nullopt for anything else.
 */
#include "StrictBase64.h"

namespace quorvex::reqsys {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives c's position in kAlphabet, or -1 for '=' and any other character; the decoder then decides
// whether that character is allowed.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::optional<std::string> base64DecodeStrict(std::string_view text) {
    // Empty input, and any length that is not a multiple of four, is refused before a character is
    // read.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // padding counts the trailing '=' characters, 0 to 2. An '=' anywhere else fails the k >= 4 -
    // padding test below.
    size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        unsigned v = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            int d = valueOf(c);
            if (d < 0) {
                // In a last group of "QQ==" padding is 2, so '=' is allowed only at k 2 and 3 and
                // counts as 0.
                if (!(c == '=' && last && k >= 4 - padding)) return std::nullopt;
                d = 0;
            }
            v = (v << 6) | static_cast<unsigned>(d);
        }
        // Bits under the padding must be zero: one spelling per byte string.
        if (last && ((padding == 2 && (v & 0xFFFF)) || (padding == 1 && (v & 0xFF)))) return std::nullopt;
        // Example: "QQ==" gives v 0x400000 and the single byte 0x40. "QR==" leaves 0x1000 in the
        // bits under the padding and is refused above.
        out += static_cast<char>((v >> 16) & 0xFF);
        // Two '=' keep only the top byte and one '=' keeps two; full groups give all three.
        if (!last || padding < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (!last || padding < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

// Each group of up to three bytes becomes four characters, and '=' stands in for the missing ones:
// the single byte 0x40 encodes as "QQ==".
std::string base64Strict(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    return out;
}

}  // namespace quorvex::reqsys
