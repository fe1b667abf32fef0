#pragma once
#include <string>
#include <vector>

namespace quorvex::test {

struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs quorvex-cli with the arguments, the test process's environment and
// `input` on its standard input (a pipe, so no terminal), and collects both
// outputs.
CliRun runCli(const std::vector<std::string>& args, const std::string& input = {});

}  // namespace quorvex::test
