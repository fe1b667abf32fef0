#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

// UTF-8 to UTF-16. Malformed, overlong or truncated sequences and encoded
// surrogates become U+FFFD; the decoder never reads past the input.
std::u16string utf8ToUtf16(std::string_view utf8);

// Whether the bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF), i.e. exactly the texts that
// come back unchanged from utf8ToUtf16 and utf16ToUtf8.
bool isWellFormedUtf8(std::string_view bytes);

// The text as the UTF-16 round trip would leave it, without making it when
// the text is well formed already (the usual case: expat delivers UTF-8).
std::string wellFormedUtf8(std::string text);

// A text read from a fixed-size field (a token's label, cut by the token at
// 32 bytes) made fit to show: a character cut off at the end is dropped, any
// other malformed byte becomes U+FFFD.
std::string utf8FromFixedField(std::string_view bytes);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);

// UTF-16 to windows-1251: ASCII as is, every other character through the
// code page's table, "?" where the code page has no such character.
std::string utf16ToCp1251(std::u16string_view utf16);
std::u16string cp1251ToUtf16(std::string_view cp1251);

// One windows-1251 byte as a character, 0 for the one byte the code page
// leaves unassigned (0x98); one character as its byte, -1 when the code page
// has none.
char16_t cp1251Character(unsigned char byte);
int cp1251ByteOf(char32_t c);

// Shortcuts for the UTF-8 texts the core keeps.
std::string utf8ToCp1251(std::string_view utf8);
std::string cp1251ToUtf8(std::string_view cp1251);

// Big-endian UTF-16 (the contents of an ASN.1 BMPString); an odd last byte is dropped.
std::u16string bigEndianUtf16ToUtf16(std::string_view bytes);
// UTF-16 as big-endian bytes, for encoding a BMPString.
std::string utf16ToBigEndianBytes(std::u16string_view utf16);

// Escapes a value for an XML document: the double quote, ampersand,
// apostrophe, less-than and greater-than signs become character references;
// every other byte is copied.
std::string xmlEscape(std::string_view text);

}  // namespace quorvex
