// The completion script the build installs comes from the verbs themselves;
// these lines are completed by bash with bash-completion loaded, as a user's
// shell would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "CliRunner.h"

namespace quorvex::test {
namespace {

namespace fs = std::filesystem;

// The stock bash-completion loader, sourced before the generated script because that script is run
// with its helpers available.
constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// Shell single quotes; an embedded quote closes, escapes and reopens them, so it's becomes
// 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// What bash offers for the last word of `line` (the cursor at its end).
std::vector<std::string> complete(const fs::path& script, const std::string& line) {
    // Sets up what bash sets for completion: words split on whitespace, plus an empty last word
    // when the line ends in a space, so "quorvex-cli store " gives COMP_CWORD 2 on ''; then it
    // calls _quorvex_cli and prints COMPREPLY one entry per line.
    const std::string program = "source " + quoted(kBashCompletion) + "; source " + quoted(script.string()) +
                                "; COMP_LINE=" + quoted(line) +
                                "; COMP_POINT=${#COMP_LINE}; read -ra COMP_WORDS <<<\"$COMP_LINE\";"
                                " [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('');"
                                " COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _quorvex_cli;"
                                " printf '%s\\n' \"${COMPREPLY[@]}\"";
    // Standard error is merged in, so a bash error shows up as unexpected words and fails the
    // comparison.
    FILE* pipe = ::popen(("bash -c " + quoted(program) + " 2>&1").c_str(), "r");
    std::string out;
    if (pipe) {
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    std::vector<std::string> words;
    std::istringstream lines(out);
    // printf with no arguments still prints one empty line, so dropping empty lines turns an empty
    // COMPREPLY into no words.
    for (std::string word; std::getline(lines, word);)
        if (!word.empty()) words.push_back(word);
    // Sorted so the expectations do not depend on bash's order; they are written already sorted.
    std::sort(words.begin(), words.end());
    return words;
}

TEST(Completion, OffersVerbsOptionsSubcommandsChoicesAndFiles) {
    ASSERT_TRUE(fs::exists(kBashCompletion)) << "bash-completion is not installed (scripts/install-deps)";
    const fs::path dir = fs::temp_directory_path() / ("quorvex-completion-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The script comes from the program itself and is written beside two empty files to complete
    // against.
    const auto generated = runCli({"--bash-completion"});
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
    const fs::path script = dir / "quorvex-cli";
    std::ofstream(script) << generated.out;
    fs::create_directories(dir / "in");
    std::ofstream(dir / "in" / "form.html") << "";
    std::ofstream(dir / "in" / "fresh.der") << "";
    const std::string d = (dir / "in").string();
    // form.html sorts before fresh.der, matching the order complete returns.
    const std::vector<std::string> files = {d + "/form.html", d + "/fresh.der"};

    const struct {
        std::string line;
        std::vector<std::string> offered;
    } cases[] = {
        {"quorvex-cli ren", {"render"}},
        {"quorvex-cli sign-", {"sign-hash", "sign-request"}},
        {"quorvex-cli render --c", {"--certificate"}},
        {"quorvex-cli store ", {"import", "list", "remove"}},
        {"quorvex-cli operator l", {"login"}},
        {"quorvex-cli reminders ", {"off", "on", "status"}},
        {"quorvex-cli make-request --family ", {"esmart", "jacarta", "rutoken"}},
        {"quorvex-cli render --html " + d + "/f", files},
        {"quorvex-cli render --html=" + d + "/fo", {d + "/form.html"}},
        {"quorvex-cli request --marker-file " + d + "/", files},
        {"quorvex-cli store import " + d + "/f", files},
        {"quorvex-cli thumbprint " + d + "/fr", {d + "/fresh.der"}},
        // Where no file is expected none is offered.
        {"quorvex-cli store remove " + d + "/f", {}},
        {"quorvex-cli request --marker " + d + "/f", {}},
        {"quorvex-cli tokens " + d + "/f", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(complete(script, c.line), c.offered) << c.line;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quorvex::test
