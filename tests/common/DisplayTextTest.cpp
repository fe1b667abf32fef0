#include <gtest/gtest.h>

#include <string>

#include "support/ScriptedInteraction.h"
#include "ui/DisplayText.h"
#include "ui/Interaction.h"

using namespace quorvex;

TEST(DisplayText, ControlsGoLineBreaksStayLongTextsAreCut) {
    const std::string a1023(1023, 'a');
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
    for (const auto& c : cases) EXPECT_EQ(displayText(c.in), c.out) << c.in.substr(0, 40);
    EXPECT_EQ(displayText(std::string(5000, 'x'), 0), std::string(5000, 'x'));
}

TEST(DisplayText, EveryMessageBoxShowsTheCleanedText) {
    test::ScriptedInteraction ui;
    errorBox(ui, "a\x1b[2Jb");
    warningBox(ui, std::string(2000, 'w'));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, "a[2Jb");
    EXPECT_EQ(ui.messages[1].text, std::string(1023, 'w') + "…");
}
