#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// Standard-alphabet Base64 with "=" padding and no line breaks.
std::string encodeBase64Text(std::string_view bytes);
// Reads Base64 text, ignoring whitespace and line breaks; nothing when the
// text is not Base64.
std::optional<std::string> decodeBase64Text(std::string_view text);

}  // namespace quorvex
