#pragma once
#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::cli {

// What the parser found wrong, in Russian: its own error texts are English
// and name the fault only loosely, so the sentence is made from the kind of
// error and what the command line and the verb's options say. `args` are the
// program's arguments without its name.
std::string usageErrorSentence(const CLI::App& root, const CLI::ParseError& error,
                               const std::vector<std::string>& args);

// Prints "quorvex-cli: SENTENCE", the verb's usage line and where its help is
// to standard error; returns the usage exit code. `verb` is empty when the
// error comes before any verb.
int printUsageError(std::string_view sentence, std::string_view verb);

}  // namespace quorvex::cli
