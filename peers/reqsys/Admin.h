#pragma once
#include <string>
#include <vector>

namespace quorvex::reqsys {

// "quorvex-reqsys admin --state DIR VERB ...": changes the state directory,
// also while the server runs. Returns the process exit code.
int runAdmin(const std::string& stateDir, const std::vector<std::string>& args);
void printAdminUsage();

}  // namespace quorvex::reqsys
