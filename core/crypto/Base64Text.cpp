#include "crypto/Base64Text.h"

#include <openssl/evp.h>

#include <cctype>

namespace quorvex {

std::optional<std::string> decodeBase64Text(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    std::size_t written = 0;
    constexpr std::size_t kChunk = 4 * (1 << 20);
    for (std::size_t pos = 0; pos < clean.size(); pos += kChunk) {
        std::size_t n = std::min(kChunk, clean.size() - pos);
        int got =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                            reinterpret_cast<const unsigned char*>(clean.data() + pos), static_cast<int>(n));
        if (got < 0) return std::nullopt;
        written += static_cast<std::size_t>(got);
    }
    // EVP_DecodeBlock counts the padding as zero bytes; drop them.
    std::size_t padding = 0;
    if (!clean.empty() && clean.back() == '=') ++padding;
    if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++padding;
    // Padding is only valid at the very end.
    if (clean.find('=') < clean.size() - padding) return std::nullopt;
    out.resize(written - padding);
    return out;
}

}  // namespace quorvex
