#pragma once
#include <string_view>

namespace quorvex {

// Protocol and file words (element names, header names, "yes", "KC2") are
// ASCII: their case is folded for ASCII letters only, whatever the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The text without the blanks and control characters (bytes up to 0x20) at
// either end: padding of token fields, header values, lines typed or read.
std::string_view trimmed(std::string_view text);

}  // namespace quorvex
