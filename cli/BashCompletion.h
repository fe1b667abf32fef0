#pragma once
#include <map>
#include <string>

#include "Verb.h"

namespace quorvex::cli {

// The bash completion script for the verbs as they are declared: verbs,
// their options and sub-commands, the choices of a value written "a|b|c",
// and file names where a value or an operand names a file. The build writes
// it with `quorvex-cli --bash-completion`, so it cannot drift from the verbs.
std::string bashCompletionScript(const std::map<std::string, Verb>& verbs);

}  // namespace quorvex::cli
