#pragma once
#include <string>
#include <string_view>

namespace quorvex::reqsys {

// The server's log: standard error and, once opened, <state>/reqsys.log.
// Callers pass values from requests through logSafe() first.
void openLogFile(const std::string& path);
void log(std::string_view line);

}  // namespace quorvex::reqsys
