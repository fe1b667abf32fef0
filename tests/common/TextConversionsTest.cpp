#include <gtest/gtest.h>
#include <iconv.h>

#include "ui/Interaction.h"
#include "xml/TextConversions.h"

using namespace quorvex;

namespace {

std::string iconvTo1251(const std::string& utf8) {
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return "<none>";
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

TEST(TextConversions, Cp1251TableMatchesTheSystemCodePage) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (b == 0x98) continue;  // unassigned in windows-1251
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = cp1251ToUtf8(byte);
        EXPECT_EQ(iconvTo1251(utf8), byte) << "byte " << b;
        EXPECT_EQ(utf8ToCp1251(utf8), byte) << "byte " << b;
    }
}

TEST(TextConversions, NonAsciiWithoutCp1251FormBecomesQuestionMark) {
    // "ü" is U+00FC: its low byte is "ь" in windows-1251, which must not be produced.
    EXPECT_EQ(utf8ToCp1251("ü"), "?");
    EXPECT_EQ(utf8ToCp1251("Ъ€é"), "\xDA\x88?");
    EXPECT_EQ(utf8ToCp1251("ÿ"), "?");
    EXPECT_EQ(cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}

TEST(TextConversions, Utf8DecoderIsBoundedAndReplacesMalformedInput) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    const Case cases[] = {
        {"abc", u"abc"},
        {"Я", u"Я"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // becomes a surrogate pair
        {"\xD0", u"\uFFFD"},                  // truncated at the end
        {"\xE2\x82", u"\uFFFD"},
        {"\xD0"
         "A",
         u"\uFFFDA"},                 // broken continuation resumes at the stray byte
        {"\xC0\xAF", u"\uFFFD"},      // overlong
        {"\xED\xA0\x80", u"\uFFFD"},  // encoded surrogate
        {"\xFF", u"\uFFFD"},
        {"\x80", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.in), c.out) << c.in;
        // The direct conversion to the code page is the one through UTF-16.
        EXPECT_EQ(utf8ToCp1251(c.in), utf16ToCp1251(c.out)) << c.in;
        // The quick check agrees with the round trip: well formed exactly when it changes nothing.
        const bool unchanged = utf16ToUtf8(utf8ToUtf16(c.in)) == c.in;
        EXPECT_EQ(isWellFormedUtf8(c.in), unchanged) << c.in;
        EXPECT_EQ(wellFormedUtf8(c.in), utf16ToUtf8(utf8ToUtf16(c.in))) << c.in;
    }
    for (std::string edge : {"\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xE0\x9F\xBF", "\xEF\xBF\xBF",
                             "\xC1\xBF", "\xC2\x80", "\xF0\x8F\xBF\xBF", "\xED\x9F\xBF"})
        EXPECT_EQ(isWellFormedUtf8(edge), utf16ToUtf8(utf8ToUtf16(edge)) == edge) << edge;
}

TEST(TextConversions, Utf16RoundTripAndLoneSurrogates) {
    const std::string text = "Удостоверяющий центр «Острелин» €😀";
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextConversions, BigEndianBmpString) {
    EXPECT_EQ(bigEndianUtf16ToUtf16(std::string("\x04\x1F\x00\x41\x00", 5)), u"ПA");
    EXPECT_EQ(utf16ToBigEndianBytes(u"ПA"), std::string("\x04\x1F\x00\x41", 4));
}

TEST(TextConversions, XmlEscapeUsesHexCharacterReferences) {
    EXPECT_EQ(xmlEscape("ООО \"Рога & <Копыта>\" 'x'"),
              "ООО &#x22;Рога &#x26; &#x3C;Копыта&#x3E;&#x22; &#x27;x&#x27;");
}

TEST(MessageFormat, FillsDirectivesInOrder) {
    EXPECT_EQ(formatMessage("Неверный ПИН-код. Попыток: %d", {"2"}), "Неверный ПИН-код. Попыток: 2");
    EXPECT_EQ(formatMessage("a %s b %s c", {"1"}), "a 1 b %s c");
    EXPECT_EQ(formatMessage("100%", {}), "100%");
}

// A token cuts its 32-byte label wherever the bytes end: the half letter goes,
// other damage shows as U+FFFD, whole texts stay as they are.
TEST(TextConversions, FixedFieldTextsAreRepairedForDisplay) {
    // The field ends after the first byte of "р".
    const std::string cutLabel = std::string("Главный бухгалтер Иванова").substr(0, 32);
    const struct {
        std::string in, out;
    } cases[] = {
        {cutLabel, "Главный бухгалте"},
        {"Ключ", "Ключ"},
        {"ab\xE2\x82", "ab"},          // three-byte character cut after two
        {"ab\xF0\x9F\x98", "ab"},      // four-byte character cut after three
        {"a\xD0z", "a\xEF\xBF\xBDz"},  // a broken letter inside stays visible
        {"a\x80", "a\xEF\xBF\xBD"},    // a stray continuation byte at the end
        {"\xC0\xAF", "\xEF\xBF\xBD"},  // overlong form
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string repaired = utf8FromFixedField(c.in);
        EXPECT_EQ(repaired, c.out) << c.in;
        EXPECT_TRUE(isWellFormedUtf8(repaired)) << c.in;
    }
}
