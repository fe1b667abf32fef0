/*
 * Runs the built command-line program's tokens verb as a child process against software tokens and
 * checks its text output and exit status. These tests are compiled only when the build defines
 * QUORVEX_CLI_PATH.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "support/SoftTokenFixture.h"

namespace quorvex {
namespace {

#ifdef QUORVEX_CLI_PATH
// Runs the tokens verb with stderr merged into stdout and collects all of the output. Returns the
// exit code, or -1 when the pipe cannot be opened or the child did not exit normally.
int runCli(std::string& output) {
    FILE* pipe = ::popen(QUORVEX_CLI_PATH " tokens 2>&1", "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t n;
    output.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TokensVerb, ListsTheTokensOfAllLibraries) {
    test::SoftTokenFixture tokens;
    tokens.createToken(TokenFamily::Rutoken, {"--serial", "0A1B2C3D", "--mechanisms", "gost2012-256"});
    tokens.createToken(TokenFamily::Esmart, {"--serial", "E5", "--memory", "4000"});
    std::string out;
    ASSERT_EQ(runCli(out), 0) << out;
    // The Rutoken serial 0A1B2C3D is printed in its decimal form, followed at once by the family
    // line.
    EXPECT_NE(out.find("token: RUTOKEN ECP 0169552957\nfamily: rutoken\n"), std::string::npos) << out;
    EXPECT_NE(out.find("algorithms: gost2012-256\n"), std::string::npos) << out;
    EXPECT_NE(out.find("token: ESMART TOKEN E5\n"), std::string::npos) << out;
    // The Esmart token was created without a mechanism list and reports all three algorithms.
    EXPECT_NE(out.find("freeMemory: 4000\nalgorithms: gost2001 gost2012-256 gost2012-512\nstate: full\n"),
              std::string::npos)
        << out;
    // The Rutoken block must come before the Esmart block, following the family order.
    EXPECT_LT(out.find("token: RUTOKEN"), out.find("token: ESMART"));
    // Which file each family came from.
    EXPECT_NE(out.find("Библиотека токенов Рутокен: " + tokens.libraryPath(TokenFamily::Rutoken) + "\n"),
              std::string::npos)
        << out;

    // With no family's library installed, the verb exits with status 1. It prints one line per
    // family in table order and a closing line naming them all.
    for (TokenFamily family : {TokenFamily::JaCarta, TokenFamily::Rutoken, TokenFamily::Esmart})
        tokens.uninstall(family);
    EXPECT_EQ(runCli(out), 1);
    EXPECT_EQ(out,
              "Библиотека токенов JaCarta: не загружена, не установлена (QUORVEX_PKCS11_JACARTA пуста)\n"
              "Библиотека токенов Рутокен: не загружена, не установлена (QUORVEX_PKCS11_RUTOKEN пуста)\n"
              "Библиотека токенов ESMART: не загружена, не установлена (QUORVEX_PKCS11_ESMART пуста)\n"
              "Не загружена ни одна библиотека токенов (JaCarta, Рутокен, ESMART)\n");
}

TEST(TokensVerb, NamesALockedPinAFinalTryAndALibraryThatWouldNotStart) {
    test::SoftTokenFixture tokens;
    struct Row {
        const char* serial;
        const char* retries;
        const char* state;
    };
    // Retry counts 0, 1 and 10 must show the states pin-locked, pin-final-try and ok.
    const Row rows[] = {{"0A", "0", "pin-locked"}, {"0B", "1", "pin-final-try"}, {"0C", "10", "ok"}};
    for (const Row& row : rows) {
        std::string name = tokens.createToken(TokenFamily::Esmart, {"--serial", row.serial});
        tokens.setToken(TokenFamily::Esmart, name, {std::string("user-pin-retries=") + row.retries});
    }
    // The Rutoken module fails C_Initialize with 0x30. The verb still exits with 0 thanks to the
    // Esmart tokens, and reports the failure with its code and text on the Rutoken library line.
    tokens.setModule(TokenFamily::Rutoken, {"initialize-result=0x30"});
    std::string out;
    ASSERT_EQ(runCli(out), 0) << out;
    for (const Row& row : rows)
        EXPECT_NE(out.find(std::string("serial: ") + row.serial + "\n"), std::string::npos) << out;
    for (const Row& row : rows) {
        // Each state is searched only after its own serial line.
        const auto at = out.find(std::string("serial: ") + row.serial + "\n");
        EXPECT_NE(out.find(std::string("state: ") + row.state + "\n", at), std::string::npos) << row.serial;
    }
    EXPECT_NE(out.find("Библиотека токенов Рутокен: " + tokens.libraryPath(TokenFamily::Rutoken) +
                       ", C_Initialize не выполнена, ошибка 0x00000030: возникла проблема с токеном и / или "
                       "слотом\n"),
              std::string::npos)
        << out;
}
#endif

}  // namespace
}  // namespace quorvex
