#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// RFC 4648 Base64 with the standard alphabet, on OpenSSL's block codec. One
// encoder; three readers, from the most forgiving to the strictest.

// Padded, no line breaks.
std::string base64Encode(std::string_view bytes);

// The request system's reader: skips every character outside the alphabet
// ("=" included); a trailing group of 2 or 3 characters gives 1 or 2 bytes, a
// single leftover character none.
std::string base64Decode(std::string_view text);

// For certificate files and command-line input: whitespace and line breaks are
// ignored, anything else must be Base64 with "=" only as the final padding;
// nothing otherwise.
std::optional<std::string> decodeBase64Text(std::string_view text);

// As a strict server reads a field: not empty, no whitespace, and exactly the
// text base64Encode gives for the bytes (so zero bits under the padding).
std::optional<std::string> base64DecodeCanonical(std::string_view text);

}  // namespace quorvex
