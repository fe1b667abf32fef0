// Replacing the random method needs the legacy interface, which OpenSSL 3
// still honours; it is the only way to make the generator fail on demand.
#define OPENSSL_API_COMPAT 0x10101000L
#include <openssl/rand.h>

#include <gtest/gtest.h>

#include "crypto/RandomBytes.h"
#include "request/ContainerName.h"

namespace quorvex {
namespace {

int failingBytes(unsigned char* buffer, int count) {
    // Leave the buffer as zeros, as a careless caller would then use it.
    for (int i = 0; i < count; ++i) buffer[i] = 0;
    return 0;
}
int failingStatus() {
    return 0;
}

TEST(RandomBytes, AFailingGeneratorGivesNothing) {
    RAND_METHOD failing{};
    failing.bytes = failingBytes;
    failing.status = failingStatus;
    ASSERT_EQ(RAND_set_rand_method(&failing), 1);
    auto bytes = randomBytes(16);
    // The container name's tag must not be made from the zeros left behind.
    bool randomFailed = false;
    auto name = makeContainerName(std::string("1"), 1, NameComponents{}, &randomFailed);
    RAND_set_rand_method(RAND_OpenSSL());
    EXPECT_FALSE(bytes);
    EXPECT_FALSE(name);
    EXPECT_TRUE(randomFailed);
    EXPECT_TRUE(randomBytes(16));
    EXPECT_TRUE(makeContainerName(std::string("1"), 1, NameComponents{}, &randomFailed));
    EXPECT_FALSE(randomFailed);
}

}  // namespace
}  // namespace quorvex
