#include "support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace quorvex::test {
namespace {

std::string nameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// The test's environment with the command's entries put over it.
std::vector<std::string> environmentFor(const ChildCommand& command) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string name = nameOf(*entry);
        bool replaced = false;
        for (const auto& own : command.environment) replaced = replaced || nameOf(own) == name;
        if (!replaced) result.emplace_back(*entry);
    }
    result.insert(result.end(), command.environment.begin(), command.environment.end());
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

pid_t startChild(const ChildCommand& command) {
    if (command.argv.empty()) return -1;
    // Everything the child needs is prepared here: between fork and exec only
    // system calls are safe in a process with threads.
    std::vector<std::string> args = command.argv;
    std::vector<std::string> env = environmentFor(command);
    std::vector<char*> argv = pointersTo(args);
    std::vector<char*> envp = pointersTo(env);
    const int out = ::open(command.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return -1;
    int in[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0) {
        ::close(out);
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(out, STDERR_FILENO) < 0)
            ::_exit(127);
        ::close_range(3, ~0U, 0);
        if (command.account) {
            const gid_t gid = command.account->gid;
            if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(command.account->uid) != 0)
                ::_exit(127);
        }
        // After the change of user, which would clear it; and the test may
        // already be gone by now.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in[0]);
    if (pid > 0 && !command.input.empty()) {
        // Small inputs (a password line) fit in the pipe.
        const auto ignored = ::write(in[1], command.input.data(), command.input.size());
        (void)ignored;
    }
    ::close(in[1]);
    return pid;
}

namespace {

// Waits for the child to end until `deadline`, then kills it: its wait
// status, or nothing when it had to be killed.
std::optional<int> reap(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

}  // namespace

int runChild(const ChildCommand& command, std::chrono::seconds limit) {
    const pid_t pid = startChild(command);
    if (pid < 0) return -1;
    const auto status = reap(pid, std::chrono::steady_clock::now() + limit);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

void stopChild(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    reap(pid, std::chrono::steady_clock::now() + grace);
}

}  // namespace quorvex::test
