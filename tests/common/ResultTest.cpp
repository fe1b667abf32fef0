// The one failure type: a value or a code that keeps its origin.
#include <gtest/gtest.h>

#include <string>

#include "common/RequestSystemError.h"
#include "common/Result.h"

namespace quorvex {
namespace {

Result<std::string> parsed(bool ok) {
    if (!ok) return encoderError(0x80093100);
    return std::string("value");
}

TEST(Result, CarriesAValueOrACodeWithItsOrigin) {
    const auto good = parsed(true);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "value");
    const auto bad = parsed(false);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), encoderError(0x80093100));
    // The same number from another origin is another failure.
    EXPECT_NE(bad.error(), pkcs11Error(0x80093100));
    EXPECT_NE(requestSystemError(RequestSystemError::BadXml), cryptoError(1));

    Status done;
    EXPECT_TRUE(done);
    Status failed = systemError(13);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().origin, ErrorOrigin::System);
}

}  // namespace
}  // namespace quorvex
