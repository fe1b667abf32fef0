#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::der {

// A minimal DER writer for the structures of the certificate request. Every
// function returns one complete element (tag, definite length, content) as
// bytes, so elements nest by concatenation.

enum Tag : unsigned char {
    kBoolean = 0x01,
    kInteger = 0x02,
    kBitString = 0x03,
    kOctetString = 0x04,
    kNull = 0x05,
    kOid = 0x06,
    kUtf8String = 0x0C,
    kNumericString = 0x12,
    kPrintableString = 0x13,
    kIa5String = 0x16,
    kBmpString = 0x1E,
    kSequence = 0x30,
    kSet = 0x31,
};

// The length octets: short form below 128, else 0x8n followed by n bytes.
std::string length(std::size_t n);
std::string element(unsigned char tag, std::string_view content);

std::string sequence(std::string_view content);
std::string sequence(const std::vector<std::string>& members);
// SET OF: the members sorted by their encodings, as DER requires.
std::string setOf(std::vector<std::string> members);

std::string integer(std::int64_t value);
std::string boolean(bool value);
std::string octetString(std::string_view bytes);
// A BIT STRING whose last `unusedBits` bits of `bytes` are padding.
std::string bitString(std::string_view bytes, unsigned unusedBits = 0);
// A UTF-16 text as big-endian code units.
std::string bmpString(std::u16string_view text);

// The content octets of a dotted-decimal OID; nothing when the text is not one
// (at least two arcs, first 0-2, second below 40 unless the first is 2, no
// empty arcs, signs or leading zeros).
[[nodiscard]] std::optional<std::string> oidContent(std::string_view dotted);
[[nodiscard]] std::optional<std::string> oid(std::string_view dotted);

// Context-specific constructed tag [n] around already encoded content.
std::string explicitTag(unsigned n, std::string_view content);

// Reads one element's header at the start of `bytes`: the header size and the
// content length, or nothing when the header is not complete, not definite or
// does not fit the bytes given.
struct Header {
    unsigned char tag = 0;
    std::size_t headerSize = 0;
    std::size_t contentSize = 0;
};
[[nodiscard]] std::optional<Header> readHeader(std::string_view bytes);

}  // namespace quorvex::der
