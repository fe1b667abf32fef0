// A PIN read from standard input leaves no copy in the process once the
// login is over: no stream buffer, no unwiped string.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "support/ProcessMemory.h"
#include "support/SoftTokenFixture.h"
#include "support/TokenOutcome.h"
#include "token/TokenOperations.h"
#include "ui/InputLine.h"

namespace quorvex {
namespace {

constexpr unsigned char kMask = 0x5A;

// Random digits, kept masked: the plain PIN exists only where the program
// under test puts it.
std::string maskedRandomPin(std::size_t digits) {
    std::random_device random;
    std::string masked;
    for (std::size_t i = 0; i < digits; ++i)
        masked += static_cast<char>(('0' + static_cast<int>(random() % 10)) ^ kMask);
    return masked;
}

// Writes the unmasked text and a line break a byte at a time.
void writeUnmasked(int fd, const std::string& masked) {
    for (char m : masked) {
        volatile char plain = static_cast<char>(m ^ kMask);
        char byte = plain;
        ASSERT_EQ(::write(fd, &byte, 1), 1);
        byte = 0;
        plain = 0;
    }
    ASSERT_EQ(::write(fd, "\n", 1), 1);
}

// The command line's way to ask: a line from standard input.
class StdinInteraction : public Interaction {
public:
    explicit StdinInteraction(int fd) : fd_(fd) {}
    Answer message(MessageKind, std::string_view, std::string_view) override { return Answer::Ok; }
    std::optional<std::string> askPin(std::string_view, std::string_view) override {
        return readInputLine(fd_);
    }
    std::optional<std::string> askSmsCode(const std::function<bool()>&) override { return std::nullopt; }
    std::optional<std::string> askPassword(std::string_view) override { return readInputLine(fd_); }

private:
    int fd_;
};

TEST(SecretMemory, SearchFindsALiveCopy) {
    const std::string masked = maskedRandomPin(16);
    std::string plain;
    for (char m : masked) plain += static_cast<char>(m ^ kMask);
    EXPECT_GE(test::occurrencesInProcessMemory(masked, kMask), 1u);
    wipeText(plain);
    EXPECT_EQ(test::occurrencesInProcessMemory(masked, kMask), 0u);
}

TEST(SecretMemory, NoPinBytesRemainAfterALogin) {
    test::SoftTokenFixture tokens;
    tokens.createToken(TokenFamily::Rutoken, {"--user-pin", "11223344", "--max-retries", "10"});
    PKCSConnector connector(tokens.libraryPath(TokenFamily::Rutoken), TokenFamily::Rutoken);
    ASSERT_TRUE(connector.load());

    // Three wrong PINs (the token's own PIN is in its file, so only a typed
    // one can be looked for), and the line a later question would read.
    const std::string masked = maskedRandomPin(16);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    for (int i = 0; i < 3; ++i) writeUnmasked(fds[1], masked);
    ASSERT_EQ(::write(fds[1], "later\n", 6), 6);
    ::close(fds[1]);
    {
        StdinInteraction ui(fds[0]);
        TokenSession session(connector, 0);
        EXPECT_EQ(test::tokenOutcome(session.login(ui)), CKR_PIN_INCORRECT);
    }
    // Nothing was read past the PINs: the next line is still in the pipe.
    EXPECT_EQ(readInputLine(fds[0]), "later");
    ::close(fds[0]);
    EXPECT_EQ(test::occurrencesInProcessMemory(masked, kMask), 0u);
}

}  // namespace
}  // namespace quorvex
