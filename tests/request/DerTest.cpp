/*
 * Pins the DER helpers' exact bytes, written as hex: length forms, minimal signed integers, OID
 * arc packing and rejection of bad dotted text, SET OF member ordering, and header reading that
 * refuses truncated or indefinite-length input.
 */
#include "request/Der.h"

#include <gtest/gtest.h>

#include "HexBytes.h"

namespace quorvex {
namespace {

using test::bytesToHex;
using test::hexToBytes;

TEST(Der, LengthsOfGostPublicKeyPoints) {
    // 64-byte points take the short form, 128-byte points the long form 81 80.
    EXPECT_EQ(bytesToHex(der::octetString(std::string(64, '\x11')).substr(0, 2)), "04 40");
    EXPECT_EQ(bytesToHex(der::octetString(std::string(128, '\x11')).substr(0, 3)), "04 81 80");
    // Up to 127 a length is one byte. Above that comes 0x80 plus the count of length bytes, then
    // the value big-endian: 256 is 82 01 00.
    EXPECT_EQ(bytesToHex(der::length(127)), "7F");
    EXPECT_EQ(bytesToHex(der::length(256)), "82 01 00");
    EXPECT_EQ(bytesToHex(der::length(65536)), "83 01 00 00");
}

TEST(Der, IntegersAreMinimalTwosComplement) {
    // An extra 00 keeps 128 positive, and an extra FF keeps -129 negative. No other padding is
    // allowed.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "02 01 00"},
        {1, "02 01 01"},
        {127, "02 01 7F"},
        {128, "02 02 00 80"},
        {-1, "02 01 FF"},
        {-128, "02 01 80"},
        {-129, "02 02 FF 7F"},
        {256, "02 02 01 00"},
        {2147483647, "02 04 7F FF FF FF"},
        {-2147483648LL, "02 04 80 00 00 00"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(bytesToHex(der::integer(value)), expected) << value;
}

TEST(Der, ObjectIdentifiers) {
    EXPECT_EQ(bytesToHex(*der::oid("1.2.643.2.2.36.0")), "06 07 2A 85 03 02 02 24 00");
    EXPECT_EQ(bytesToHex(*der::oid("1.2.643.7.1.2.1.2.1")), "06 09 2A 85 03 07 01 02 01 02 01");
    // The first two arcs combine as 2*40+999=1079. In base 128 that is 8 and 55, giving 88 37.
    EXPECT_EQ(bytesToHex(*der::oid("2.999.3")), "06 03 88 37 03");
    // Refused: empty or single-arc text, empty arcs, a first arc above 2, a second arc of 40 or
    // more under 1, non-digits, leading zeros, a sign, a trailing blank and an overflowing arc.
    for (const char* bad : {"", "1", "1.", ".1.2", "1..2", "1.2.", "3.1", "1.40", "1.2.a", "1.02", "+1.2",
                            "1.2 ", "99999999999999999999999.1"})
        EXPECT_FALSE(der::oid(bad)) << bad;
}

TEST(Der, SetOfSortsMembersByEncoding) {
    // Shorter prefix first, then byte order (unsigned).
    auto set = der::setOf(
        {hexToBytes("30 02 05 00"), hexToBytes("04 01 80"), hexToBytes("04 01 7F"), hexToBytes("04 00")});
    // Content length 0C is the sum of the members' 2+3+3+4 bytes.
    EXPECT_EQ(bytesToHex(set), "31 0C 04 00 04 01 7F 04 01 80 30 02 05 00");
}

TEST(Der, ReadHeaderRejectsTruncatedAndIndefinite) {
    EXPECT_FALSE(der::readHeader(""));
    // The header is refused when the content is shorter than its length (5 claimed, 1 present),
    // when the length is indefinite (80), and when a long-form length is cut off.
    EXPECT_FALSE(der::readHeader(std::string("\x04\x05\x01", 3)));
    EXPECT_FALSE(der::readHeader(std::string("\x30\x80\x00\x00", 4)));
    EXPECT_FALSE(der::readHeader(std::string("\x04\x82\x01", 3)));
    auto h = der::readHeader(std::string("\x04\x81\x01\xAA", 4));
    ASSERT_TRUE(h);
    // The header spans the tag, 81 and one length byte, so it is 3 bytes long.
    EXPECT_EQ(h->headerSize, 3u);
    EXPECT_EQ(h->contentSize, 1u);
}

}  // namespace
}  // namespace quorvex
