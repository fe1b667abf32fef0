/*
 * Builds a throwaway token environment: a temporary root holding one copy of the software token
 * module per family and one token folder per family, with environment variables redirected to
 * them. The destructor restores those variables and removes the root. Token operations run
 * quorvex-tokenctl as a child with --dir root and --library set to the family name, and the
 * helpers turn a nonzero exit into a test failure. familyName ties each family's command name to
 * its library file lib<name>.so and its folder root/<name>, so tokenctl and the module see the
 * same paths.
 */
#include "support/SoftTokenFixture.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "token/PKCSConnector.h"

// Passed to posix_spawn, so the child inherits the variables this fixture has set.
extern char** environ;

namespace quorvex::test {

namespace fs = std::filesystem;

std::string SoftTokenFixture::familyName(TokenFamily family) {
    return std::string(traitsOf(family).commandName);
}

SoftTokenFixture::SoftTokenFixture() {
#ifndef QUORVEX_SOFTTOKEN_PATH
    // Without the module path built in, the fixture only reports a failure; root_ stays empty, so
    // nothing is set and the destructor removes nothing.
    ADD_FAILURE() << "the software token module is not built";
#else
    // mkdtemp fills in the XXXXXX in place, so pattern becomes the real folder name.
    std::string pattern = (fs::temp_directory_path() / "quorvex-tokens-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return;
    }
    root_ = pattern;
    fs::create_directories(root_ + "/lib");
    // Each variable is saved before any setenv, the families' library variables included, so the
    // destructor can put back exactly what was there.
    std::vector<const char*> saved = {"QUORVEX_SOFTTOKEN_DIR", "XDG_STATE_HOME"};
    for (const auto& row : tokenFamilies()) saved.push_back(row.libraryVariable);
    for (const char* name : saved) {
        const char* value = std::getenv(name);
        savedEnvironment_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("QUORVEX_SOFTTOKEN_DIR", root_.c_str(), 1);
    // What the program remembers about tokens (a refused factory PIN, the
    // journal) stays with these tokens, never in the user's own state.
    ::setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
    for (const auto& row : tokenFamilies()) {
        const TokenFamily family = row.family;
        // A copy, not a link: the loader would hand back the same library for
        // two names of one file.
        fs::copy_file(QUORVEX_SOFTTOKEN_PATH, libraryPath(family));
        fs::create_directories(folder(family));
        ::setenv(traitsOf(family).libraryVariable, libraryPath(family).c_str(), 1);
    }
#endif
}

SoftTokenFixture::~SoftTokenFixture() {
    // A variable that had no value before is unset again rather than left set to empty.
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    if (!root_.empty()) {
        std::error_code ignored;
        // The error_code overload, so a failed removal cannot throw out of the destructor.
        fs::remove_all(root_, ignored);
    }
}

std::string SoftTokenFixture::libraryPath(TokenFamily family) const {
    return root_ + "/lib/lib" + familyName(family) + ".so";
}

std::string SoftTokenFixture::folder(TokenFamily family) const {
    return root_ + "/" + familyName(family);
}

int SoftTokenFixture::tokenctl(TokenFamily family, const std::vector<std::string>& args,
                               std::string* out) const {
#ifndef QUORVEX_TOKENCTL_PATH
    (void)family;
    (void)args;
    (void)out;
    ADD_FAILURE() << "quorvex-tokenctl is not built";
    return -1;
#else
    // --dir and --library come first and the caller's arguments follow; e.g. createToken ends up
    // running "... --library name create --family name".
    std::vector<std::string> argv = {QUORVEX_TOKENCTL_PATH, "--dir", root_, "--library", familyName(family)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to the pipe's write end; its copy of the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    // The pipe is drained before waitpid, so a child with a lot of output cannot stall on a full
    // pipe.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    // A failed spawn is checked only after the pipe is closed, and returns -1, the same as an
    // abnormal exit.
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (out) *out = output;
    // A child ended by a signal gives -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string SoftTokenFixture::createToken(TokenFamily family, const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"create", "--family", familyName(family)};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string out;
    EXPECT_EQ(tokenctl(family, args, &out), 0) << "tokenctl create failed";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The name is the last path component of tokenctl's output; e.g. "/root/x/abc\n" gives "abc".
    // With no slash, rfind's npos plus 1 wraps to 0 and the whole output is returned.
    return out.substr(out.rfind('/') + 1);
}

void SoftTokenFixture::insert(TokenFamily family, const std::string& name, std::optional<int> slot) const {
    std::vector<std::string> args = {"insert", "--name", name};
    // --slot is passed only when a slot is given.
    if (slot) args.insert(args.end(), {"--slot", std::to_string(*slot)});
    EXPECT_EQ(tokenctl(family, args), 0);
}

void SoftTokenFixture::remove(TokenFamily family, const std::string& name) const {
    EXPECT_EQ(tokenctl(family, {"remove", "--name", name}), 0);
}

void SoftTokenFixture::setToken(TokenFamily family, const std::string& name,
                                const std::vector<std::string>& fields) const {
    std::vector<std::string> args = {"set", "--name", name};
    args.insert(args.end(), fields.begin(), fields.end());
    EXPECT_EQ(tokenctl(family, args), 0);
}

void SoftTokenFixture::setModule(TokenFamily family, const std::vector<std::string>& fields) const {
    std::vector<std::string> args = {"module"};
    args.insert(args.end(), fields.begin(), fields.end());
    EXPECT_EQ(tokenctl(family, args), 0);
}

// Set to empty rather than unset, so the variable names no library; the destructor restores the
// saved value.
void SoftTokenFixture::uninstall(TokenFamily family) const {
    ::setenv(traitsOf(family).libraryVariable, "", 1);
}

}  // namespace quorvex::test
