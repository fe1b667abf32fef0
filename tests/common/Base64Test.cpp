// The one Base64 codec and its three readers, side by side on the inputs
// where they part ways.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/Base64.h"

namespace quorvex {
namespace {

TEST(Base64, ReadersPartWaysWhereTheyShould) {
    struct Case {
        std::string text;
        std::string lenient;
        std::optional<std::string> text_;
        std::optional<std::string> canonical;
    };
    const Case cases[] = {
        {"QUJD", "ABC", "ABC", "ABC"},
        {"QQ==", "A", "A", "A"},
        // Bits under the padding that are not zero: one spelling only for the server.
        {"QR==", "A", "A", std::nullopt},
        {"QQ=\r\n=", "A", "A", std::nullopt},
        {" QUJD\n", "ABC", "ABC", std::nullopt},
        {"\"QUJD\"", "ABC", std::nullopt, std::nullopt},
        {"Q=Q=", "A", std::nullopt, std::nullopt},
        {"QQ", "A", std::nullopt, std::nullopt},
        {"QUJ", "AB", std::nullopt, std::nullopt},
        {"Q", "", std::nullopt, std::nullopt},
        {"====", "", std::nullopt, std::nullopt},
        {"QQ==QQ==", std::string("A\x04\x10", 3), std::nullopt, std::nullopt},
        {"", "", std::string(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Decode(c.text), c.lenient) << c.text;
        EXPECT_EQ(decodeBase64Text(c.text), c.text_) << c.text;
        EXPECT_EQ(base64DecodeCanonical(c.text), c.canonical) << c.text;
    }
}

TEST(Base64, LargeInputsCrossTheCodecsBlockSize) {
    std::string bytes(3 * (1 << 20) + 7, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    const std::string text = base64Encode(bytes);
    ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(base64Decode(text), bytes);
    EXPECT_EQ(decodeBase64Text(text), bytes);
    EXPECT_EQ(base64DecodeCanonical(text), bytes);
}

}  // namespace
}  // namespace quorvex
