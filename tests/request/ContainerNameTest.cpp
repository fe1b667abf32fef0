/*
 * Checks how container names are built: a fixed prefix, a zero-padded request number and ordinal,
 * the moment's date and minute, two identifier fields taken from the subject by OID, and an
 * 8-character random tag. The tag comes from a CRC with its own start value and is printed least
 * significant byte first. A fixed moment and tag make the table deterministic. The table also
 * covers missing, non-numeric and oversized inputs, and the length bound beyond which no name is
 * made.
 */
#include "request/ContainerName.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// 1 March 2024 09:05:30 UTC
constexpr std::time_t kMoment = 1709283930;

NameComponents subject(const std::string& text) {
    return parseNameComponents(text);
}

// A CRC of 256 zero bytes is pinned to a fixed value. Text form reverses byte order, so 0x1A2B3C4D
// prints as "4D3C2B1A".
TEST(RandomTag, CrcWithItsOwnStartValue) {
    unsigned char zeros[256] = {};
    EXPECT_EQ(randomTagOf(zeros), 0xE62C5159u);
    EXPECT_EQ(randomTagText(0x1A2B3C4D), "4D3C2B1A");
    EXPECT_EQ(randomTagText(0xE62C5159), "59512CE6");
    EXPECT_EQ(randomTagText(0), "00000000");
    // Two fresh tags are expected to differ.
    EXPECT_NE(randomTag().value(), randomTag().value());
}

TEST(MakeContainerName, Table) {
    struct Case {
        std::optional<std::string> requestId;
        std::uint32_t ord;
        std::string subject;
        std::optional<std::string> expected;
    };
    // "abc" and a missing id give zeros, and "12x" gives 12. With a repeated OID the later value
    // wins. Long numbers widen their field instead of being cut. The 15-digit case makes 63
    // characters and passes, while 16 digits make 64 and fail. Fourteen Cyrillic letters also
    // reach 63 characters (77 bytes) and pass, so the bound counts characters.
    const Case cases[] = {
        {"123", 1, "1.2.643.100.4=5003006009,1.2.643.100.3=11122233344",
         "KWQ-000123-001-240301-0905-5003006009-11122233344-4D3C2B1A"},
        {"123", 1, "1.2.643.3.131.1.1=500300600901,1.2.643.100.4=5003006009,1.2.643.100.3=11122233344",
         "KWQ-000123-001-240301-0905-5003006009-11122233344-4D3C2B1A"},
        {"123", 1, "1.2.643.3.131.1.1=500300600901",
         "KWQ-000123-001-240301-0905-500300600901-00000000000-4D3C2B1A"},
        {"7", 12, "2.5.4.3=Иванов", "KWQ-000007-012-240301-0905-000000000000-00000000000-4D3C2B1A"},
        {"abc", 0, "", "KWQ-000000-000-240301-0905-000000000000-00000000000-4D3C2B1A"},
        {std::nullopt, 0, "", "KWQ-000000-000-240301-0905-000000000000-00000000000-4D3C2B1A"},
        {"12x", 0, "1.2.643.100.3=1,1.2.643.100.3=2", "KWQ-000012-000-240301-0905-000000000000-2-4D3C2B1A"},
        {"1234567", 1000, "", "KWQ-1234567-1000-240301-0905-000000000000-00000000000-4D3C2B1A"},
        // The longest name that fits, and one character more.
        {"123", 1, "1.2.643.100.4=500300600901234,1.2.643.100.3=11122233344",
         "KWQ-000123-001-240301-0905-500300600901234-11122233344-4D3C2B1A"},
        {"123", 1, "1.2.643.100.4=5003006009012345,1.2.643.100.3=11122233344", std::nullopt},
        {"123", 1, "1.2.643.100.3=ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ", std::nullopt},
        {"123", 1, "1.2.643.100.3=ЖЖЖЖЖЖЖЖЖЖЖЖЖЖ",
         "KWQ-000123-001-240301-0905-000000000000-ЖЖЖЖЖЖЖЖЖЖЖЖЖЖ-4D3C2B1A"},
        {"99999999999999999999", 1, "1.2.643.100.3=" + std::string(2000, '1'), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeContainerName(c.requestId, c.ord, subject(c.subject), kMoment, 0x1A2B3C4D), c.expected)
            << c.subject;
}

TEST(MakeContainerName, SameMinuteDiffersOnlyInTheTag) {
    auto s = subject("1.2.643.100.3=11122233344");
    // With the current time and a fresh tag, only the tag should differ within one minute.
    auto a = makeContainerName(std::string("5"), 1, s);
    auto b = makeContainerName(std::string("5"), 1, s);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), b->size());
    // The tag is always the last eight characters.
    const std::size_t tagAt = a->size() - 8;
    if (a->substr(0, tagAt) == b->substr(0, tagAt)) {  // unless the minute changed in between
        EXPECT_NE(a->substr(tagAt), b->substr(tagAt));
    }
}

}  // namespace
}  // namespace quorvex
