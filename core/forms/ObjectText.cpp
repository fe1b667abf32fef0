/*
 * Lists the DER candidates for a certificate or request text: the decoded armoured body, then the
 * decoded whole text when all of it is Base64, then the raw bytes. isBase64Text decides which of
 * the two decodings are tried.
 */
#include "forms/ObjectText.h"

#include "common/Base64.h"

namespace quorvex {
namespace {

// Blanks are allowed and '=' is accepted anywhere, but at least one alphabet character is
// required, so text made only of blanks is not Base64.
bool isBase64Text(std::string_view text) {
    bool any = false;
    for (char c : text) {
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/' || c == '=';
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!alphabet && !blank) return false;
        any = any || alphabet;
    }
    return any;
}

}  // namespace

std::vector<std::string> derCandidates(std::string_view text) {
    std::vector<std::string> out;
    // Armoured: the body lies between the BEGIN line and the END marker.
    const auto begin = text.find("-----BEGIN");
    if (begin != std::string_view::npos) {
        // The body starts after the newline that ends the BEGIN line; without such a newline there
        // is no armoured candidate.
        const auto bodyStart = text.find('\n', begin);
        if (bodyStart != std::string_view::npos) {
            const auto end = text.find("-----END", bodyStart);
            if (end != std::string_view::npos) {
                const auto body = text.substr(bodyStart + 1, end - bodyStart - 1);
                if (isBase64Text(body)) out.push_back(base64Decode(body));
            }
        }
    }
    // Armoured text contains '-', which fails this test, so only bare Base64 gets a second decoded
    // candidate.
    if (isBase64Text(text)) out.push_back(base64Decode(text));
    // The raw bytes always come last, and an empty text yields no candidates at all.
    if (!text.empty()) out.emplace_back(text);
    return out;
}

}  // namespace quorvex
