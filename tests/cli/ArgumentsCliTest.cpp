// The command line as the parser checks it: Russian help for the tool and for
// each verb on standard output, usage errors on standard error with exit 2,
// before any verb runs.
#include <gtest/gtest.h>

#include <string>

#include "CliRunner.h"

namespace quorvex::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(CliArguments, HelpIsRussianForTheToolAndEachVerb) {
    for (const char* flag : {"--help", "-h"}) {
        auto help = runCli({flag});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.err.empty()) << help.err;
        for (const char* part : {"Использование: quorvex-cli", "Команды:", "describe",
                                 "получить описание запроса", "Коды завершения", "показать эту справку"})
            EXPECT_TRUE(contains(help.out, part)) << part << "\n" << help.out;
        // No heading or summary left in English.
        for (const char* part :
             {"Usage", "OPTIONS", "SUBCOMMAND", "Exit codes", "Print this help", "list the"})
            EXPECT_FALSE(contains(help.out, part)) << part << "\n" << help.out;
    }
    auto describe = runCli({"describe", "-h"});
    EXPECT_EQ(describe.exitCode, 0);
    EXPECT_TRUE(contains(describe.out, "Использование: quorvex-cli describe")) << describe.out;
    EXPECT_TRUE(contains(describe.out, "--marker МАРКЕР")) << describe.out;
    EXPECT_TRUE(contains(describe.out, "маркер доступа")) << describe.out;
    EXPECT_FALSE(contains(describe.out, "OPTIONS")) << describe.out;
}

TEST(CliArguments, UsageErrorsGoToStandardErrorWithExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"no-such-verb"},
        {"describe", "--bogus"},
        {"describe", "--marker"},
        {"describe", "--marker", "a", "--marker", "b"},
        {"tokens", "extra"},
        {"thumbprint", "--json", "file"},
    };
    for (const auto& args : cases) {
        auto run = runCli(args);
        std::string line;
        for (const auto& a : args) line += a + " ";
        EXPECT_EQ(run.exitCode, 2) << line;
        EXPECT_TRUE(run.out.empty()) << line << run.out;
        EXPECT_FALSE(run.err.empty()) << line;
    }
    EXPECT_TRUE(contains(runCli({"describe", "--bogus"}).err, "Справка: quorvex-cli describe --help"));
}

}  // namespace
}  // namespace quorvex::test
