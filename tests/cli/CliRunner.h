#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvex::test {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// quorvex-cli running with the test process's environment and pipes for its
// three streams (so no terminal), for a test that answers its prompts as
// they appear.
class CliSession {
public:
    explicit CliSession(const std::vector<std::string>& args);
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Writes one line to the program's standard input.
    void send(const std::string& line);
    // Closes its standard input (end of input).
    void closeInput();
    // Sends the program a signal (as Ctrl+C or a shutdown would).
    void signal(int number);
    // Reads until standard error holds `text` `count` times; false on time-out or exit.
    bool waitFor(const std::string& text, int count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Closes the input, reads to the end and waits for the exit.
    CliRun finish();

private:
    bool pump(int timeoutMs);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    CliRun run_;
};

// Runs quorvex-cli to the end with `input` on its standard input.
CliRun runCli(const std::vector<std::string>& args, const std::string& input = {});

}  // namespace quorvex::test
