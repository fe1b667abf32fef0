#pragma once
#include <string>
#include <string_view>

namespace quorvex {

// The hexadecimal renderings the forms use for byte values.

// Every byte as two lower-case digits, separated by single blanks: "0a 1b 2c".
std::string hexPairs(std::string_view bytes);

// A BER element as its tag and declared content length ("%02x %02x"), then
// " %02x" per content byte present: "30 03 02 01 05". Empty when no element
// can be read.
std::string elementDump(std::string_view element);

// A BER element as "%02X%02X" of tag and length, then " %02X%02X" per pair of
// content bytes: "0440 A1B2 C3D4". A lone last byte is written as " %02X".
std::string wordsRendering(std::string_view element);

// Every pair of bytes as "%02X%02X " (each group followed by a blank); a lone
// last byte as "%02X ".
std::string trailingWords(std::string_view bytes);

// A serial number given most significant byte first: "%02X" per byte,
// separated by single blanks: "01 2A 3B".
std::string serialText(std::string_view bigEndianBytes);

// Bytes in "%02X%02X" groups joined by single blanks, a lone last byte as
// "%02X": "012A 3B".
std::string upperHexGroups(std::string_view bytes);

}  // namespace quorvex
