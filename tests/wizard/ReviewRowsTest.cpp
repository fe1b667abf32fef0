/*
 * Tests what the request review shows for a subject. reviewRows orders rows by type rather than by
 * input order, keeps only the first component of each type and drops unknown types.
 * makeRequestReview strips invisible and direction-changing characters from server texts, and
 * builds the header fields from the request number, its second argument, the signature type, the
 * key-export flag and the standard.
 */
#include <gtest/gtest.h>

#include "wizard/WizardWindows.h"

namespace quorvex {
namespace {

TEST(ReviewRows, FollowTheDialogOrderAndShowOnlyTheFirstOfAType) {
    std::vector<SubjectComponentView> subject{
        {"1.2.643.3.131.1.1", "770000000000"},
        {"2.5.4.11", "Бухгалтерия"},
        {"2.5.4.11", "Касса"},
        {"2.5.4.3", "Иванов Иван"},
        {"1.2.3.4", "unknown"},
        {"1.2.840.113549.1.9.2", "decoded name"},
    };
    auto rows = reviewRows(subject);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].parameter, "Общее имя");
    EXPECT_EQ(rows[1].parameter, "Подразделение");
    EXPECT_EQ(rows[1].value, "Бухгалтерия");
    EXPECT_EQ(rows[2].parameter, "ИНН");
    EXPECT_EQ(rows[3].parameter, "Неструктурированное имя");
}

TEST(ReviewRows, AFirstComponentWithoutDisplayValueHidesItsType) {
    std::vector<SubjectComponentView> subject{{"2.5.4.10", std::nullopt}, {"2.5.4.10", "ООО Ромашка"}};
    EXPECT_TRUE(reviewRows(subject).empty());
    EXPECT_TRUE(reviewRows({{"9.9.9", "x"}}).empty());
}

TEST(ReviewRows, ServerTextsReadAsWrittenWithoutOverridesOrInvisibleCharacters) {
    // A reversed name, an escape sequence and zero-width characters from the server.
    std::vector<SubjectComponentView> subject{
        {"2.5.4.3", "\u202EИванов Иван\u202C"},
        {"2.5.4.10", "ООО\u200B \x1b[31mРомашка\u2066"},
    };
    const auto review = makeRequestReview("42\u200F", 1, "\uFEFFКвалифицированная", false, 1, subject);
    ASSERT_EQ(review.rows.size(), 2u);
    EXPECT_EQ(review.rows[0].value, "Иванов Иван");
    // The escape byte is removed, but the printable "[31m" after it stays, as does the ordinary
    // space.
    EXPECT_EQ(review.rows[1].value, "ООО [31mРомашка");
    // The trailing mark on "42" is stripped, then the number and the second argument are joined
    // with " / ".
    EXPECT_EQ(review.requestNumber, "42 / 1");
    EXPECT_EQ(review.signatureType, "Квалифицированная");
}

TEST(ReviewRows, HeaderTexts) {
    struct Case {
        int standard;
        const char* variant;
    };
    for (Case c : {Case{0, "2001"}, Case{1, "2012-256"}, Case{2, "2012-512"}, Case{-1, ""}}) {
        // The key-export flag is true only for standard 2. Standard -1 gives an empty variant but
        // still fills the other header fields.
        auto review = makeRequestReview("REQ-17", 3, "Квалифицированная", c.standard == 2, c.standard, {});
        EXPECT_EQ(review.gostVariant, c.variant);
        EXPECT_EQ(review.requestNumber, "REQ-17 / 3");
        EXPECT_EQ(review.signatureType, "Квалифицированная");
        EXPECT_EQ(review.keyExport, c.standard == 2 ? "РАЗРЕШЕН" : "ЗАПРЕЩЕН");
    }
}

}  // namespace
}  // namespace quorvex
