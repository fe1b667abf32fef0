/*
 * Asks the request system which version it expects, compares it with this build's, and turns the
 * answer into an UpdateCheckResult. A message appears only when the server's version is newer, and
 * the build's policy decides whether that is a warning or a refusal.
 */
#include "startup/UpdateCheck.h"

#include <cstdlib>

#include "reqsys/Endpoints.h"
#include "reqsys/ResultDocuments.h"
#include "startup/ProgramVersion.h"
#include "startup/StartupMessages.h"
#include "ui/Interaction.h"

namespace quorvex {

UpdatePolicy buildUpdatePolicy() {
#ifdef QUORVEX_UPDATE_CHECK_WARNS
    return UpdatePolicy::Warn;
#else
    return UpdatePolicy::Refuse;
#endif
}

UpdateCheckResult checkForUpdate(Interaction& ui) {
    return checkForUpdate(ui, buildUpdatePolicy());
}

UpdateCheckResult checkForUpdate(Interaction& ui, UpdatePolicy policy) {
    UpdateCheckResult result;
    CallResult call = callEndpoint(Endpoint::GetVersion, {});
    // A status other than 200, a missing body or an empty version leaves both answered and current
    // false, and no message is shown.
    if (call.status != 200 || !call.body) return result;
    const auto version = parseVersionDocument(*call.body);
    if (!version || version->empty()) return result;
    result.answered = true;
    result.serverVersion = *version;
    if (isProgramCurrent(kProgramVersion, *version)) {
        result.current = true;
    } else if (policy == UpdatePolicy::Warn) {
        warningBox(ui, formatMessage(startup_text::kNewerVersionAvailable, {*version}));
        // Under Warn the program runs anyway, so current is set just as for an up-to-date program.
        result.current = true;
    } else {
        errorBox(ui, formatMessage(startup_text::kCannotStart, {startup_text::kDownloadNewVersion}));
    }
    return result;
}

std::string downloadPageUrl() {
    // Demos and tests point it elsewhere; users get the CA's file server.
    const char* override = std::getenv("QUORVEX_DOWNLOAD_PAGE");
    if (override && *override) return override;
    return "https://files.ostrelin.ru/quorvex/";
}

}  // namespace quorvex
