#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvex {

// One BER element as it stands in a byte string. The reader never looks past
// the bytes it was given: when the declared length runs beyond them, `content`
// holds only the bytes present and `complete` is false.
struct BerElement {
    std::uint8_t tag = 0;
    std::size_t declaredLength = 0;
    std::string_view content;  // content octets present
    std::string_view whole;    // identifier, length and content present
    bool complete = false;
};

// Reads the element at the start of `bytes`: a one-byte tag, then a short
// length or a long one of one to four octets. Nothing when not even the tag
// and length are there, or the length form is indefinite or too long.
std::optional<BerElement> readBerElement(std::string_view bytes);

// Reads the complete elements that follow one another in `bytes` (the content
// of a SEQUENCE or SET); stops at the first that is incomplete or unreadable.
std::vector<BerElement> readBerChildren(std::string_view bytes);

inline constexpr std::uint8_t kTagBoolean = 0x01;
inline constexpr std::uint8_t kTagInteger = 0x02;
inline constexpr std::uint8_t kTagBitString = 0x03;
inline constexpr std::uint8_t kTagOctetString = 0x04;
inline constexpr std::uint8_t kTagOid = 0x06;
inline constexpr std::uint8_t kTagUtf8String = 0x0C;
inline constexpr std::uint8_t kTagBmpString = 0x1E;
inline constexpr std::uint8_t kTagSequence = 0x30;
inline constexpr std::uint8_t kTagSet = 0x31;

// The text of a character-string element, in UTF-8: UTF8String as it is,
// BMPString and UniversalString decoded, the 8-bit string types taken as
// Latin-1. Nothing when the tag is not a string type.
std::optional<std::string> berStringText(const BerElement& element);

}  // namespace quorvex
