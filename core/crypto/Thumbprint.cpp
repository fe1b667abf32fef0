/*
 * Computes, formats and parses the 20-byte SHA-1 thumbprints used to name and look up
 * certificates. thumbprintOfDer hashes the DER, thumbprintHex formats it, and parseThumbprintHex
 * reverses the formatting while skipping separators.
 */
#include "crypto/Thumbprint.h"

#include <openssl/sha.h>

#include <cctype>

#include "common/Hex.h"
#include "crypto/Certificate.h"

namespace quorvex {

Thumbprint thumbprintOfDer(std::string_view der) {
    Thumbprint out{};
    SHA1(reinterpret_cast<const unsigned char*>(der.data()), der.size(), out.data());
    return out;
}

std::optional<Thumbprint> certificateThumbprint(const Certificate* certificate) {
    if (!certificate) return std::nullopt;
    return thumbprintOfDer(certificate->der());
}

std::optional<std::string> certificateThumbprintHex(const Certificate* certificate) {
    auto thumbprint = certificateThumbprint(certificate);
    if (!thumbprint) return std::nullopt;
    return thumbprintHex(*thumbprint);
}

std::string thumbprintHex(const Thumbprint& thumbprint) {
    return hexEncode(std::string_view(reinterpret_cast<const char*>(thumbprint.data()), thumbprint.size()));
}

std::optional<Thumbprint> parseThumbprintHex(std::string_view text) {
    Thumbprint out{};
    std::size_t nibbles = 0;
    for (char c : text) {
        if (c == ':' || std::isspace(static_cast<unsigned char>(c))) continue;
        const int value = hexDigitValue(c);
        if (value < 0) return std::nullopt;
        // Checked before storing, so a 41st digit is refused instead of writing past the 20 bytes.
        if (nibbles == 40) return std::nullopt;
        // An even nibble sets the high half and an odd one fills in the low half: "3" then "F"
        // give 0x30, then 0x3F.
        out[nibbles / 2] = static_cast<unsigned char>(nibbles % 2 ? (out[nibbles / 2] | value) : value << 4);
        ++nibbles;
    }
    if (nibbles != 40) return std::nullopt;
    return out;
}

}  // namespace quorvex
