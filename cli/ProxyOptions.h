#pragma once
#include <string>
#include <vector>

#include "Verb.h"

namespace quorvex::cli {

// --proxy-user NAME and --proxy-password-stdin, for the verbs that reach the
// servers.
std::vector<VerbOption> proxyOptions();
// A verb's own options followed by the proxy options.
std::vector<VerbOption> withProxyOptions(std::vector<VerbOption> options);

// Takes the proxy options out of a verb's checked arguments and keeps the
// login for the run (in memory only). The password is the first line of
// standard input, read before anything else reads it, or asked on the
// terminal without echo. On a terminal, a proxy that still asks for a login
// gets one asked for. Returns an exit code to stop with, or kExitOk.
int takeProxyLogin(std::vector<std::string>& args, const std::string& verb);

}  // namespace quorvex::cli
