// The command line as the parser checks it: Russian help for the tool and for
// each verb on standard output, usage errors on standard error with exit 2,
// before any verb runs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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

// Each kind of mistake the parser or a verb finds, with the first line the
// user reads; the parser's own texts are English, so none of its words may
// show.
TEST(CliArguments, UsageErrorsAreRussianOnStandardErrorWithExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
        std::string helpLine;
    };
    const std::vector<Case> cases = {
        {{"no-such-verb"}, "неизвестная команда «no-such-verb»", "Справка: quorvex-cli --help"},
        {{"--json"}, "неизвестный параметр «--json»", "Справка: quorvex-cli --help"},
        {{"describe", "--bogus"}, "неизвестный параметр «--bogus»", "Справка: quorvex-cli describe --help"},
        {{"describe", "--bogus=1"}, "неизвестный параметр «--bogus»", ""},
        {{"--bogus", "describe"}, "неизвестный параметр «--bogus»", ""},
        {{"tokens", "-x"}, "неизвестный параметр «-x»", ""},
        {{"describe", "--marker"}, "не указано значение параметра --marker", ""},
        {{"describe", "--marker="}, "не указано значение параметра --marker", ""},
        {{"describe", "--marker", "a", "--marker", "b"}, "параметр --marker указан больше одного раза", ""},
        {{"describe", "--marker=a", "--marker-file", "b"},
         "параметры --marker и --marker-file нельзя указать вместе",
         ""},
        {{"render", "--request", "a", "--certificate", "b", "--html", "c"},
         "параметры --request и --certificate нельзя указать вместе",
         ""},
        {{"tokens", "extra"}, "лишний аргумент «extra»", "Справка: quorvex-cli tokens --help"},
        {{"thumbprint", "--json", "file"}, "неизвестный параметр «--json»", ""},
        {{"tokens", "--json=false"}, "параметр --json не принимает значения", ""},
        {{"providers", "--json=x", "--json"}, "параметр --json не принимает значения", ""},
        {{"render", "--request", "a"}, "не указан параметр --html", ""},
        {{"make-request", "--slot", "1", "--out", "o"}, "не указан параметр --marker-file", ""},
        // The verbs' own checks.
        {{"journal", "forget"}, "неверные аргументы", "Справка: quorvex-cli journal --help"},
        {{"thumbprint"}, "неверные аргументы", ""},
        {{"diagnose", "now"}, "лишний аргумент «now»", ""},
        {{"store", "remove", "not-a-thumbprint"}, "неверные аргументы", ""},
        {{"operator", "--thumbprint", "00", "logout"}, "неверные аргументы", ""},
    };
    for (const auto& c : cases) {
        const auto run = runCli(c.args);
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(run.exitCode, 2) << line;
        EXPECT_TRUE(run.out.empty()) << line << run.out;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "quorvex-cli: " + c.firstLine) << line << run.err;
        if (!c.helpLine.empty()) {
            EXPECT_TRUE(contains(run.err, "\n" + c.helpLine + "\n")) << line << run.err;
        }
        for (const char* english : {"argument", "xpected", "equired", "option", "ubcommand", "onvert",
                                    "xclude", "Usage", "received", "allowed"})
            EXPECT_FALSE(contains(run.err, english)) << line << run.err;
    }
    // The verb's usage line comes with its errors, in the help's words.
    EXPECT_TRUE(contains(runCli({"describe"}).err,
                         "\nИспользование: quorvex-cli describe --marker МАРКЕР | --marker-file ФАЙЛ\n"));
    const auto none = runCli({});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.out.empty());
    EXPECT_TRUE(contains(none.err, "Использование: quorvex-cli")) << none.err;
}

namespace {

// Columns a terminal gives UTF-8 text: one per character.
std::size_t columns(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The column where a row's description begins: after the name and the
// spaces that follow it; npos for a row with no description on its line.
std::size_t descriptionColumn(const std::string& row) {
    const std::size_t nameEnd = row.find("  ", 2);
    if (nameEnd == std::string::npos) return std::string::npos;
    const std::size_t start = row.find_first_not_of(' ', nameEnd);
    return start == std::string::npos ? std::string::npos : columns(row.substr(0, start));
}

}  // namespace

// Cyrillic takes two bytes a letter: the descriptions still start in one
// column, and no line runs past 80 columns.
TEST(CliArguments, HelpColumnsAlignByCharactersForTheToolAndEachVerb) {
    std::vector<std::vector<std::string>> helps = {{"--help"}};
    for (const char* verb : {"request", "certificate", "describe", "render", "make-request", "store",
                             "operator", "journal", "sign-hash", "diagnose"})
        helps.push_back({verb, "-h"});
    for (const auto& args : helps) {
        const auto help = runCli(args);
        ASSERT_EQ(help.exitCode, 0) << args[0];
        std::istringstream lines(help.out);
        std::string section;  // the heading of the list the line is in, if any
        std::size_t rows = 0;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(columns(line), 80u) << args[0] << ": " << line;
            if (line.empty()) section.clear();
            if (!line.empty() && line.back() == ':' && line[0] != ' ') section = line;
            if (section.empty() || line.size() < 3 || line.compare(0, 2, "  ") != 0) continue;
            if (line[2] == ' ') {
                // A wrapped description, or one put under a long name.
                EXPECT_EQ(line.find_first_not_of(' '), 30u) << args[0] << ": " << line;
                continue;
            }
            const std::size_t column = descriptionColumn(line);
            if (column == std::string::npos) continue;
            EXPECT_EQ(column, 30u) << args[0] << ": " << line;
            ++rows;
            // Every verb's summary reads as the others do, from a small letter
            // (capital Cyrillic letters are D0 90 to D0 AF).
            const std::string description = line.substr(line.find_first_not_of(' ', line.find("  ", 2)));
            if (section == "Команды:") {
                EXPECT_FALSE(static_cast<unsigned char>(description[0]) == 0xD0 &&
                             static_cast<unsigned char>(description[1]) <= 0xAF)
                    << line;
            }
        }
        EXPECT_GE(rows, 1u) << help.out;
    }
}

}  // namespace
}  // namespace quorvex::test
