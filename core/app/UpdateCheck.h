#pragma once
#include <string>

namespace quorvex {

class Interaction;

struct UpdateCheckResult {
    bool answered = false;      // the request system sent a version document with a version
    bool current = false;       // the program may run
    std::string serverVersion;  // the version the request system announced, when answered
};

// Asks the request system for the version it expects ("/a/get_version") and
// compares it with this program's. When the server's version is newer, shows
// the download message; shows nothing when the server does not answer.
UpdateCheckResult checkForUpdate(Interaction& ui);

// The page of the CA's file server where new versions are published.
std::string downloadPageUrl();

}  // namespace quorvex
