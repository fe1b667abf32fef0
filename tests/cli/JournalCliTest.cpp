// quorvex-cli journal only reads: it leaves the file as it found it, and a
// journal it may not use is said, with exit 1, not listed as empty.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CliRunner.h"

namespace quorvex::test {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JournalCli : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvex-journal-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        state = pattern;
        folder = state / "quorvex";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_STATE_HOME");
        std::error_code ignored;
        fs::remove_all(state, ignored);
    }
    fs::path state, folder;
};

TEST_F(JournalCli, ListingLeavesTheFileAsItWas) {
    // A finished enrollment with its marker (compaction would drop it) and a newer version's step.
    const std::string journal =
        R"({"id":"a","time":"2020-01-01T00:00:00Z","step":"certificate-written","marker":"M-A"})"
        "\n"
        R"({"id":"b","time":"2020-01-01T00:00:00Z","step":"description-fetched","marker":"M-B"})"
        "\n"
        R"({"id":"b","time":"2020-01-01T00:00:01Z","step":"from-a-newer-version"})"
        "\n";
    std::ofstream(folder / "enrollments.jsonl") << journal;
    for (const auto& args : {std::vector<std::string>{"journal"}, {"journal", "--all", "--json"}}) {
        const auto run = runCli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    EXPECT_EQ(readFile(folder / "enrollments.jsonl"), journal);
    EXPECT_TRUE(runCli({"journal"}).out.find("Маркер: M-B") != std::string::npos);
}

TEST_F(JournalCli, AJournalThatMayNotBeUsedIsSaidWithExitOne) {
    ::chmod(folder.c_str(), 0777);
    const std::string reason =
        "Журнал заявок недоступен. В папку «" + folder.string() + "» могут записывать другие пользователи.\n";
    const auto listed = runCli({"journal"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.err, reason);
    EXPECT_EQ(listed.out, "");
    const auto forgotten = runCli({"journal", "forget", "M-A"});
    EXPECT_EQ(forgotten.exitCode, 1);
    EXPECT_EQ(forgotten.err, reason);

    // A symbolic link in place of the journal stays a link.
    ::chmod(folder.c_str(), 0700);
    std::ofstream(state / "target") << "";
    fs::create_symlink(state / "target", folder / "enrollments.jsonl");
    const auto linked = runCli({"journal", "forget", "M-A"});
    EXPECT_EQ(linked.exitCode, 1);
    EXPECT_EQ(linked.err, "Журнал заявок недоступен. «" + (folder / "enrollments.jsonl").string() +
                              "» является символической ссылкой.\n");
    EXPECT_TRUE(fs::is_symlink(folder / "enrollments.jsonl"));
}

}  // namespace
}  // namespace quorvex::test
