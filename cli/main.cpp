#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "Verb.h"
#include "common/BuildVersion.h"
#include "common/TemporaryFiles.h"
#include "common/TerminationSignals.h"

namespace quorvex::cli {

std::map<std::string, Verb>& verbs() {
    static std::map<std::string, Verb> table;
    return table;
}

VerbRegistration::VerbRegistration(Verb verb) {
    auto name = verb.name;
    verbs().emplace(std::move(name), std::move(verb));
}

std::optional<std::string> Arguments::option(const std::string& name) {
    for (std::size_t i = 0; i + 1 < args_.size(); ++i) {
        if (!used_[i] && args_[i] == name) {
            used_[i] = used_[i + 1] = true;
            return args_[i + 1];
        }
    }
    return std::nullopt;
}

bool Arguments::flag(const std::string& name) {
    for (std::size_t i = 0; i < args_.size(); ++i) {
        if (!used_[i] && args_[i] == name) {
            used_[i] = true;
            return true;
        }
    }
    return false;
}

std::vector<std::string> Arguments::rest() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args_.size(); ++i)
        if (!used_[i]) out.push_back(args_[i]);
    return out;
}

namespace {

void printHelp() {
    std::cout << "quorvex-cli — Quorvex enrollment tool\n\nUsage: quorvex-cli VERB [ARGUMENTS]\n"
                 "       quorvex-cli --help | --version\n\nVerbs:\n";
    for (const auto& [name, verb] : verbs())
        std::cout << "  " << name << " " << verb.usage << "\n      " << verb.summary << "\n";
    std::cout
        << "\nExit codes: 0 success, 1 the operation failed (the message is on standard error),\n"
           "2 wrong arguments, 3 cancelled or declined by the user, 4 request sent but the certificate\n"
           "was not issued in time (run \"certificate\" later).\n";
}

}  // namespace
}  // namespace quorvex::cli

int main(int argc, char** argv) {
    using namespace quorvex::cli;
    // PINs and passwords pass through this process: no core file, no dumps.
    quorvex::protectProcessMemory();
    // Ctrl+C, SIGTERM and SIGHUP remove the forms and spill files made so far
    // and give the terminal its echo back (a PIN prompt turns it off).
    termios terminal{};
    const bool onTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &terminal) == 0;
    quorvex::TerminationSignals terminationSignals([&terminal, onTerminal] {
        if (onTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &terminal);
    });
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        printHelp();
        return argc < 2 ? kExitUsage : kExitOk;
    }
    if (std::string(argv[1]) == "--version") {
        std::cout << quorvex::kVersionText << "\n";
        return kExitOk;
    }
    auto it = verbs().find(argv[1]);
    if (it == verbs().end()) {
        std::cerr << "quorvex-cli: unknown verb '" << argv[1] << "'; see --help\n";
        return kExitUsage;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const auto& a : args) {
        if (a == "--help") {
            std::cout << "quorvex-cli " << it->first << " " << it->second.usage << "\n  "
                      << it->second.summary << "\n";
            return kExitOk;
        }
    }
    int code = kExitFailure;
    try {
        code = it->second.run(args);
    } catch (const std::exception& e) {
        // A verb's own checks answer bad input; this is the last guard, so
        // that nothing ends the program without its message.
        std::cerr << "Ошибка: " << e.what() << "\n";
    }
    quorvex::temporaryFiles::removeAll();
    return code;
}
