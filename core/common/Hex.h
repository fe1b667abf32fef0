#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// The one hexadecimal codec: two digits per byte, most significant first.

enum class HexCase { Upper, Lower };

std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::Upper);

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigitValue(char c);

// Bytes from digits of either case; none unless every character is a digit
// and their count is even.
std::optional<std::string> hexDecode(std::string_view digits);

}  // namespace quorvex
