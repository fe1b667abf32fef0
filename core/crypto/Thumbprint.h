#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class Certificate;

// SHA-1 of a certificate's complete DER encoding.
using Thumbprint = std::array<unsigned char, 20>;

// Nothing for a missing certificate.
[[nodiscard]] std::optional<Thumbprint> certificateThumbprint(const Certificate* certificate);
// 40 upper-case hexadecimal digits, most significant nibble first.
[[nodiscard]] std::optional<std::string> certificateThumbprintHex(const Certificate* certificate);

Thumbprint thumbprintOfDer(std::string_view der);
std::string thumbprintHex(const Thumbprint& thumbprint);
// Reads 40 hexadecimal digits (either case; whitespace and colons between them
// are ignored, as `openssl x509 -fingerprint` prints them); nothing otherwise.
[[nodiscard]] std::optional<Thumbprint> parseThumbprintHex(std::string_view text);

}  // namespace quorvex
