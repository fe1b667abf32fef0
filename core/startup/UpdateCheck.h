#pragma once
#include <string>

namespace quorvex {

class Interaction;

struct UpdateCheckResult {
    bool answered = false;      // the request system sent a version document with a version
    bool current = false;       // the program may run
    std::string serverVersion;  // the version the request system announced, when answered
};

// What a newer version on the request system means for this build. The CA's
// own builds stop and send the user to the download page; a distribution's
// package, which is updated by the distribution, warns and runs.
enum class UpdatePolicy {
    Refuse,
    Warn,
};

// The policy this build was configured with (QUORVEX_UPDATE_CHECK_WARNS).
UpdatePolicy buildUpdatePolicy();

// Asks the request system for the version it expects ("/a/get_version") and
// compares it with this program's. When the server's version is newer, shows
// the download message (or, under UpdatePolicy::Warn, a warning and lets the
// program run); shows nothing when the server does not answer.
UpdateCheckResult checkForUpdate(Interaction& ui, UpdatePolicy policy);
UpdateCheckResult checkForUpdate(Interaction& ui);

// The page of the CA's file server where new versions are published.
std::string downloadPageUrl();

}  // namespace quorvex
