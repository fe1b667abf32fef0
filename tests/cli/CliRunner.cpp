/*
 * Runs quorvex-cli as a child process over three pipes and collects what it prints. CliSession
 * spawns the program with the test's environment, keeps the parent ends of the pipes, and feeds
 * standard input through send; pump polls standard output and error into run_, waitFor keeps
 * pumping until standard error shows a text often enough, and finish closes the input, drains both
 * streams and reaps the child. runCli is the one-shot form: optional input, then finish. A session
 * that was never finished is killed and reaped by its destructor.
 */
#include "CliRunner.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

// The child gets the test process's environment, including any variables a test set just before
// the run.
extern char** environ;

namespace quorvex::test {

namespace {

// Counts non-overlapping matches: the search resumes after each match, so "aa" occurs once in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

CliSession::CliSession(const std::vector<std::string>& args) {
#ifndef QUORVEX_CLI_PATH
    ADD_FAILURE() << "quorvex-cli is not built";
#else
    // A program that stops reading early must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> argv = {QUORVEX_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The child keeps only descriptors 0, 1 and 2; if it also held the write end of its own
    // standard input, closing the input would never reach it as end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    // posix_spawn, not posix_spawnp: QUORVEX_CLI_PATH must be a path, since no PATH lookup is
    // done.
    const int spawned = posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // On failure the pipes are still kept; with no writer left, finish reads end of file at once
    // and reports exit code -1.
    if (spawned != 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << raw[0];
    }
#endif
}

// Only an unfinished child is killed; finish sets pid_ to -1.
CliSession::~CliSession() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        finish();
    }
    for (int fd : {in_, out_, err_})
        if (fd >= 0) ::close(fd);
}

void CliSession::send(const std::string& line) {
    const std::string data = line + "\n";
    std::size_t written = 0;
    // Loops over partial writes; stops quietly on an error or once the input has been closed.
    while (in_ >= 0 && written < data.size()) {
        const ssize_t n = ::write(in_, data.data() + written, data.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
}

void CliSession::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// Reads what is available within the time; false when both outputs ended.
bool CliSession::pump(int timeoutMs) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    // A timeout or a poll error counts as "maybe more to come", so callers keep going until their
    // own deadline.
    if (::poll(fds, 2, timeoutMs) <= 0) return true;
    int* ends[2] = {&out_, &err_};
    std::string* sinks[2] = {&run_.out, &run_.err};
    for (int i = 0; i < 2; ++i) {
        // A hang-up with no data reads 0 and closes that stream; once both are closed, pump
        // returns false.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(*ends[i]);
            *ends[i] = -1;
        }
    }
    return true;
}

bool CliSession::waitFor(const std::string& text, int count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Only standard error is searched, over everything read so far, so a count of 2 waits for the
    // second prompt.
    while (occurrences(run_.err, text) < static_cast<std::size_t>(count)) {
        if (std::chrono::steady_clock::now() >= deadline || !pump(100)) return false;
    }
    return true;
}

CliRun CliSession::finish() {
    // The input is closed first so that a program still reading standard input sees end of file
    // and can end.
    closeInput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pump(1000)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "quorvex-cli did not end within two minutes";
            ::kill(pid_, SIGKILL);
            break;
        }
    }
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // A killed child has no exit status: SIGKILL yields -1 here, while a program that handles
        // SIGTERM and exits with 143 reports 143.
        run_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (WIFSIGNALED(status)) run_.err += "\n[killed by signal " + std::to_string(WTERMSIG(status)) + "]";
        pid_ = -1;
    }
    return run_;
}

void CliSession::signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
}

CliRun runCli(const std::vector<std::string>& args, const std::string& input) {
    CliSession session(args);
    // Empty input sends nothing, so the program meets end of file on its first read once finish
    // closes the input.
    if (!input.empty()) {
        std::string rest = input;
        // send adds one newline back: "11223344\n" is written unchanged, and "1\n2\n3\n" keeps its
        // inner newlines.
        if (rest.back() == '\n') rest.pop_back();
        session.send(rest);
    }
    return session.finish();
}

}  // namespace quorvex::test
