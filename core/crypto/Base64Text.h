#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// Encoding is base64Encode of the request system's codec. This strict reader
// is for certificate files and command-line input: it reads Base64 text, ignoring whitespace and line breaks;
// nothing when the text is not Base64.
std::optional<std::string> decodeBase64Text(std::string_view text);

}  // namespace quorvex
