#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvex::reqsys {

// Base64 as a strict server reads it: the standard alphabet, a length that is
// a multiple of four, "=" only as padding at the end. Anything else is refused
// (the client's own decoder is lenient; the server checks what was sent).
std::optional<std::string> base64DecodeStrict(std::string_view text);
std::string base64Strict(std::string_view bytes);

}  // namespace quorvex::reqsys
