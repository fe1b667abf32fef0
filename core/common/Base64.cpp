#include "common/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace quorvex {
namespace {

// EVP_*Block take an int length; large inputs go through in whole groups.
constexpr std::size_t kDecodeChunk = 4 * (1 << 20);
constexpr std::size_t kEncodeChunk = 3 * (1 << 20);

// Not std::isalnum: the locale must not widen the alphabet.
bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Decodes alphabet characters with at most two "=" at the very end; the
// length must be a multiple of four. Padding is dropped from the result.
std::optional<std::string> decodeGroups(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), inAlphabet))
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    std::size_t written = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += kDecodeChunk) {
        const std::size_t n = std::min(kDecodeChunk, text.size() - pos);
        const int got =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            reinterpret_cast<const unsigned char*>(text.data() + pos), static_cast<int>(n));
        if (got < 0) return std::nullopt;
        written += static_cast<std::size_t>(got);
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    out.resize(written - padding);
    return out;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    std::size_t written = 0;
    for (std::size_t pos = 0; pos < bytes.size(); pos += kEncodeChunk) {
        const std::size_t n = std::min(kEncodeChunk, bytes.size() - pos);
        written += static_cast<std::size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            reinterpret_cast<const unsigned char*>(bytes.data() + pos), static_cast<int>(n)));
    }
    out.resize(written);
    return out;
}

std::string base64Decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size() + 2);
    for (char c : text)
        if (inAlphabet(c)) clean.push_back(c);
    // A single leftover character carries no whole byte.
    if (clean.size() % 4 == 1) clean.pop_back();
    const std::size_t missing = (4 - clean.size() % 4) % 4;
    clean.append(missing, '=');
    return decodeGroups(clean).value_or(std::string());
}

std::optional<std::string> decodeBase64Text(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
    return decodeGroups(clean);
}

std::optional<std::string> base64DecodeCanonical(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto bytes = decodeGroups(text);
    if (!bytes || base64Encode(*bytes) != text) return std::nullopt;
    return bytes;
}

}  // namespace quorvex
