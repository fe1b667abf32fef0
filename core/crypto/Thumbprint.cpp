#include "crypto/Thumbprint.h"

#include <openssl/sha.h>

#include <cctype>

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
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(40);
    for (unsigned char byte : thumbprint) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
    return out;
}

std::optional<Thumbprint> parseThumbprintHex(std::string_view text) {
    Thumbprint out{};
    std::size_t nibbles = 0;
    for (char c : text) {
        int value;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'A' && c <= 'F')
            value = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else if (c == ':' || std::isspace(static_cast<unsigned char>(c)))
            continue;
        else
            return std::nullopt;
        if (nibbles == 40) return std::nullopt;
        out[nibbles / 2] = static_cast<unsigned char>(nibbles % 2 ? (out[nibbles / 2] | value) : value << 4);
        ++nibbles;
    }
    if (nibbles != 40) return std::nullopt;
    return out;
}

}  // namespace quorvex
