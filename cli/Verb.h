#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::cli {

// Exit codes shared by every verb.
enum ExitCode {
    kExitOk = 0,
    kExitFailure = 1,    // the operation failed; the message was printed
    kExitUsage = 2,      // wrong arguments
    kExitCancelled = 3,  // the user declined or cancelled
    kExitPending = 4,    // request sent, but the automatic issue did not finish: fetch the certificate later
};

// One option of a verb as the help lists it and the command line is checked
// against: "--name VALUE" (also "--name=VALUE"), or a switch without a value.
struct VerbOption {
    std::string name;       // "--marker"
    std::string valueName;  // "МАРКЕР"; empty for a switch
    std::string help;
    bool required = false;
    std::string excludes = {};  // the option that cannot come with this one
    bool file = false;          // the value names a file (completion offers file names)
};

// A word that may follow the verb and name what it does ("store list").
struct Subcommand {
    std::string name;
    bool fileOperand = false;  // its operand names a file
};

struct Verb {
    std::string name;
    std::string usage;    // one line: arguments, as the usage line of the help and of usage errors
    std::string summary;  // one line: what it does
    // Gets the checked arguments: the operands in their order, then
    // "--name value" pairs and switches.
    std::function<int(const std::vector<std::string>& args)> run;
    std::vector<VerbOption> options = {};
    // What the verb takes beside its options (shown in the help); empty when
    // it takes nothing else. A verb that declares neither options nor
    // operands gets its arguments as they are, unchecked.
    std::string operands = {};
    // The words of the usage line's alternatives, for completion; and, for a
    // verb without them, whether its operand names a file.
    std::vector<Subcommand> subcommands = {};
    bool fileOperand = false;
};

std::map<std::string, Verb>& verbs();

// A verb's own check of its arguments failed: prints the usage error with
// the verb's usage line and returns the usage exit code.
int usageError(std::string_view verb);

// Registers a verb at start-up; one static instance per verb file.
struct VerbRegistration {
    explicit VerbRegistration(Verb verb);
};

// Small argument helpers: "--name value" options and "--flag" switches.
class Arguments {
public:
    explicit Arguments(const std::vector<std::string>& args) : args_(args) {}
    // The value after --name; empty optional when absent. Marks it used.
    std::optional<std::string> option(const std::string& name);
    bool flag(const std::string& name);
    // Arguments not consumed by option() or flag(); call after them.
    std::vector<std::string> rest() const;

private:
    std::vector<std::string> args_;
    std::vector<bool> used_ = std::vector<bool>(args_.size(), false);
};

}  // namespace quorvex::cli
