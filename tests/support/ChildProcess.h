#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvex::test {

// A helper program a test starts: a server it keeps (squid, a KDC) or a tool it
// runs to its end (kinit, kadmin.local).
struct ChildCommand {
    // argv[0] is the program's full path.
    std::vector<std::string> argv;
    // NAME=value entries put over the test's own environment.
    std::vector<std::string> environment;
    // Where standard output and error are appended.
    std::string output = "/dev/null";
    // What the program reads on standard input before its end.
    std::string input;
    // The account to run under when the test runs as root (a server that
    // would otherwise change its user itself, which clears the death signal).
    struct Account {
        uid_t uid;
        gid_t gid;
    };
    std::optional<Account> account;
};

// Starts it in a child that is killed when the thread that started it ends
// (PR_SET_PDEATHSIG), so a test that crashes leaves nothing running; the child
// holds none of the test's other descriptors. -1 when it could not be started.
pid_t startChild(const ChildCommand& command);

// Runs it to its end: its exit code, or -1 when it could not run, was killed
// or outlived `limit` (then it is killed).
int runChild(const ChildCommand& command, std::chrono::seconds limit = std::chrono::seconds(60));

// Asks it to stop (SIGTERM), kills it after `grace`, and reaps it.
void stopChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(10));

}  // namespace quorvex::test
