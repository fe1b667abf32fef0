/*
 * Tests that displayText drops control characters, keeps line breaks, turns malformed bytes into
 * U+FFFD and cuts long text with an ellipsis. It also checks that message boxes show the cleaned
 * text, and that displayText and withoutInvisibleCharacters both remove invisible and direction
 * characters. The cases show a default limit of 1024 characters, counted after removal, and show
 * that a limit of 0 turns cutting off.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ScriptedInteraction.h"
#include "ui/DisplayText.h"
#include "ui/Interaction.h"

using namespace quorvex;

TEST(DisplayText, ControlsGoLineBreaksStayLongTextsAreCut) {
    const std::string a1023(1023, 'a');
    // 1024 copies of a two-byte letter make 2048 bytes, so this text stays whole only if the limit
    // counts characters, not bytes.
    const std::string ru1024 = [] {
        std::string s;
        for (int i = 0; i < 1024; ++i) s += "ж";
        return s;
    }();
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain\nlines", "plain\nlines"},
        {"\x1b]0;title\x07red\x1b[31m", "]0;titlered[31m"},
        {"tab\there\r\n", "tabhere\n"},
        {"c1\xC2\x9B"
         "31m del\x7F",
         "c131m del"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {a1023 + "b", a1023 + "b"},          // exactly the limit: kept whole
        {a1023 + "bc", a1023 + "…"},         // one more: the last place is the ellipsis
        {a1023 + "b\x01\x02", a1023 + "b"},  // removed controls do not count
        {ru1024, ru1024},                    // characters, not bytes
        {ru1024 + "ж", ru1024.substr(0, 1023 * 2) + "…"},
        {std::string(3000, '\x1b'), ""},
    };
    // Only the first 40 bytes of each input go into a failure message, so the 3000-byte case,
    // which cleans to an empty string, cannot flood the log.
    for (const auto& c : cases) EXPECT_EQ(displayText(c.in), c.out) << c.in.substr(0, 40);
    // A limit of 0 means no cut: all 5000 characters come back.
    EXPECT_EQ(displayText(std::string(5000, 'x'), 0), std::string(5000, 'x'));
}

TEST(DisplayText, EveryMessageBoxShowsTheCleanedText) {
    test::ScriptedInteraction ui;
    // Only the escape byte goes; the printable rest of the sequence, "[2J", stays visible between
    // a and b.
    errorBox(ui, "a\x1b[2Jb");
    warningBox(ui, std::string(2000, 'w'));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, "a[2Jb");
    // The warning box cuts to the same default limit as displayText: 1023 letters plus the
    // ellipsis.
    EXPECT_EQ(ui.messages[1].text, std::string(1023, 'w') + "…");
}

TEST(DisplayText, InvisibleAndDirectionCharactersDoNotReachTheReader) {
    // Each class once, around a name that must read as written.
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"right-to-left override and pop", "\u202EОбщее имя\u202C", "Общее имя"},
        {"embeddings", "\u202A\u202B\u202Da\u202Cb", "ab"},
        {"isolates", "\u2066x\u2067y\u2068z\u2069", "xyz"},
        {"marks", "a\u200Eb\u200Fc\u061Cd", "abcd"},
        {"zero-width space, joiners, word joiner", "И\u200Bв\u200Cа\u200Dн\u2060", "Иван"},
        {"byte order mark anywhere", "\uFEFFООО\uFEFF", "ООО"},
        {"soft hyphen and Mongolian vowel separator", "Пе\u00ADтр\u180E", "Петр"},
        {"Hangul fillers", "a\u3164b\uFFA0c\u115F", "abc"},
        {"tag characters (a surrogate pair each)", "flag\U000E0041\U000E007F", "flag"},
        {"interlinear annotation", "\uFFF9a\uFFFAb\uFFFB", "ab"},
        {"line and paragraph separators become line breaks", "a\u2028b\u2029c", "a\nb\nc"},
        {"noncharacters become the replacement character", "a\uFFFEb\uFFFF\uFDD0", "a\uFFFDb\uFFFD\uFFFD"},
        {"supplementary noncharacter", "x\U0001FFFE", "x\uFFFD"},
        // The detector: visible text of every script is left alone.
        {"letters, digits, punctuation, Arabic, emoji", "Ёж 42 «№» عربي 😀", "Ёж 42 «№» عربي 😀"},
    };
    for (const auto& c : cases) {
        // The limit of 0 keeps length out of the picture, so both functions are held to the same
        // removals case by case.
        EXPECT_EQ(displayText(c.in, 0), c.out) << c.what;
        EXPECT_EQ(withoutInvisibleCharacters(c.in), c.out) << c.what;
    }
    // Removed characters do not count towards the limit.
    EXPECT_EQ(displayText(std::string(1023, 'a') + "b\u200B\u202E"), std::string(1023, 'a') + "b");
    // The form cleaner leaves controls to its caller; the display cleaner removes them.
    EXPECT_EQ(withoutInvisibleCharacters("a\tb\u200B"), "a\tb");
    // The tab is a control, so displayText removes it, while withoutInvisibleCharacters above
    // keeps it.
    EXPECT_EQ(displayText("a\tb\u200B", 0), "ab");
}
