// quorvex-cli given the wrong things: secrets on the command line, and paths
// that are folders, missing, unreadable, FIFOs or files of the wrong kind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "CliRunner.h"

namespace quorvex::test {
namespace {

namespace fs = std::filesystem;

// Every verb the program lists in its help, under "Команды:".
std::vector<std::string> allVerbs() {
    // Only the rows under the "Команды:" heading are collected: each unindented line resets
    // `listing`, which is true just for that heading.
    std::vector<std::string> verbs;
    std::istringstream help(runCli({"--help"}).out);
    bool listing = false;
    for (std::string line; std::getline(help, line);) {
        if (!line.empty() && line[0] != ' ') listing = line == "Команды:";
        // A row is two spaces and then a name; lines with a third space are wrapped descriptions
        // and are skipped.
        if (listing && line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ')
            verbs.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return verbs;
}

}  // namespace

// Each secret option with a value must be refused as a usage error, exit code 2, by every verb.
TEST(CliSecrets, NoVerbTakesAPinOrPasswordOnTheCommandLine) {
    const auto verbs = allVerbs();
    // Ensures the help was parsed at all, otherwise the loop below would pass with no verbs.
    ASSERT_GE(verbs.size(), 10u) << "the help lists the verbs";
    for (const auto& verb : verbs) {
        for (const char* option : {"--pin", "--password", "--user-pin"}) {
            const CliRun run = runCli({verb, option, "24681357"});
            EXPECT_EQ(run.exitCode, 2) << verb << " " << option << " was accepted";
        }
    }
    // make-request reads the PIN like the enrollment verbs do.
    const CliRun help = runCli({"make-request", "--help"});
    EXPECT_NE(help.out.find("--pin-stdin"), std::string::npos);
}

TEST(CliBadInput, EveryVerbThatReadsAFileAnswersBadPathsWithAMessage) {
    // The process id in the name keeps runs in parallel apart.
    const fs::path dir = fs::temp_directory_path() / ("quorvex-bad-input-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The old value is kept to be restored at the end; meanwhile `store import` writes into this
    // test's folder.
    const char* oldStore = std::getenv("QUORVEX_PERSONAL_STORE");
    ::setenv("QUORVEX_PERSONAL_STORE", (dir / "store").c_str(), 1);
    const fs::path missing = dir / "missing";
    const fs::path fifo = dir / "fifo";
    // A FIFO exists yet holds no regular file content.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path text = dir / "text.txt";
    std::ofstream(text) << "not a certificate, key, request or description\n";
    const fs::path locked = dir / "locked";
    std::ofstream(locked) << "x";
    ::chmod(locked.c_str(), 0);
    const bool lockedIsUnreadable = ::access(locked.c_str(), R_OK) != 0;  // root reads it anyway
    // A valid certificate, so the case with a bad key path fails on the key alone.
    const std::string certificate = std::string(QUORVEX_TEST_DATA_DIR) + "/forms/cert-plain.pem";
    const std::string out = (dir / "out.bin").string();

    // Each verb with the bad path where its input file goes.
    const std::vector<std::function<std::vector<std::string>(const std::string&)>> verbs = {
        [](const std::string& p) {
            return std::vector<std::string>{"thumbprint", p};
        },
        [&](const std::string& p) {
            return std::vector<std::string>{"render", "--request", p, "--html", out};
        },
        [&](const std::string& p) {
            return std::vector<std::string>{"render", "--certificate", p, "--html", out};
        },
        [](const std::string& p) {
            return std::vector<std::string>{"store", "import", p};
        },
        [&](const std::string& p) {
            return std::vector<std::string>{"store", "import", certificate, "--key", p};
        },
        [&](const std::string& p) {
            return std::vector<std::string>{"make-request", "--marker-file", p, "--slot", "0", "--out", out};
        },
        [](const std::string& p) {
            return std::vector<std::string>{"sign-request", "--thumbprint",
                                            "0000000000000000000000000000000000000000", p};
        },
    };
    // The locked file is tried only where it really cannot be read.
    std::vector<fs::path> paths = {dir, missing, fifo, text};
    if (lockedIsUnreadable) paths.push_back(locked);
    for (const auto& verb : verbs) {
        for (const auto& path : paths) {
            const auto args = verb(path.string());
            const CliRun run = runCli(args);
            // The arguments are well formed, so the failure must be exit 1 and not the usage code
            // 2.
            EXPECT_EQ(run.exitCode, 1) << args[0] << " " << args[1] << " " << path << "\n" << run.err;
            // A path that cannot be read is named; a file of the wrong kind gets its own message.
            if (path != text) {
                EXPECT_NE(run.err.find(path.string()), std::string::npos)
                    << args[0] << " names the path it could not use\n"
                    << run.err;
            }
            EXPECT_FALSE(run.err.empty());
            // "terminate" in the output would show the program was ended by an uncaught exception.
            EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
        }
    }
    // Puts the environment variable back as it was before the test.
    oldStore ? ::setenv("QUORVEX_PERSONAL_STORE", oldStore, 1) : ::unsetenv("QUORVEX_PERSONAL_STORE");
    fs::remove_all(dir);
}

}  // namespace quorvex::test
