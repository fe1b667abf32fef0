/*
 * runStartup runs the start-up checks in a fixed order and stops at the first failure, recording
 * its reason in the outcome: temporary folder, XML engine, provider version, national roots,
 * presence of any GOST provider, then the update check. Each hook in StartupEnvironment is checked
 * before it is called, so an unset hook is skipped rather than called. Only when every check
 * passes are the providers handed to runMainWindow.
 */
#include "startup/StartupSequence.h"

#include "crypto/CryptoErrors.h"
#include "crypto/NationalRoots.h"
#include "startup/StartupMessages.h"
#include "ui/Interaction.h"

namespace quorvex {
namespace {

namespace text = startup_text;

// If findNationalRoots is unset, both roots count as missing.
StartupStop checkNationalRoots(Interaction& ui, const StartupEnvironment& env) {
    const NationalRootsPresence present =
        env.findNationalRoots ? env.findNationalRoots() : NationalRootsPresence{};
    if (present.gost2001 && present.gost2012) return StartupStop::None;
    if (!questionBox(ui, text::kInstallRootQuestion)) return StartupStop::RootInstallDeclined;

    Status installed;
    auto install = [&](NationalRootKind kind) {
        // An unset installer counts as a generic crypto failure, so it is reported as a failed
        // install.
        installed =
            env.installNationalRoot ? env.installNationalRoot(kind) : cryptoError(crypto_error::kFailure);
    };
    if (!present.gost2001) install(NationalRootKind::Gost2001);
    // After a failed 2001 root the 2012 root is not tried.
    if (installed && !present.gost2012) install(NationalRootKind::Gost2012);
    if (installed) return StartupStop::None;

    // An access-denied error gets the administrator message and its own stop code. Any other error
    // gets the general install message.
    const bool denied = isAccessDenied(installed.error());
    errorBox(ui, formatMessage(text::kCannotStart,
                               {denied ? text::kAdministratorRequired : text::kCannotInstallRoot}));
    return denied ? StartupStop::RootInstallAccessDenied : StartupStop::RootInstallFailed;
}

}  // namespace

StartupOutcome runStartup(Interaction& ui, const StartupEnvironment& env) {
    StartupOutcome outcome;
    // The providers are enumerated before any check, so every outcome carries them, including
    // early stops.
    if (env.enumerateProviders) outcome.providers = env.enumerateProviders();
    // Records the reason and returns a copy of the outcome, keeping the providers and any update
    // result already set.
    auto stop = [&](StartupStop why) {
        outcome.stop = why;
        return outcome;
    };

    if (env.testTemporaryFolder) {
        if (auto failure = env.testTemporaryFolder()) {
            errorBox(ui, formatMessage(text::kTemporaryFileFailed, {failure->folder, failure->reason}));
            return stop(StartupStop::TemporaryFolder);
        }
    }

    if (env.documentEngineAvailable && !env.documentEngineAvailable()) {
        errorBox(ui, formatMessage(text::kCannotStart, {text::kNoDocumentModel}));
        return stop(StartupStop::DocumentEngine);
    }

    if (env.checkProviderVersion && !env.checkProviderVersion(ui, outcome.providers))
        return stop(StartupStop::ProviderVersion);

    if (const StartupStop roots = checkNationalRoots(ui, env); roots != StartupStop::None) return stop(roots);

    // This check comes after the root check, so an empty provider list can still lead to the
    // root-install question first.
    if (outcome.providers.empty()) {
        errorBox(ui, formatMessage(text::kCannotStart, {text::kNoGostProvider}));
        return stop(StartupStop::NoGostProvider);
    }

    if (env.checkForUpdate) outcome.update = env.checkForUpdate(ui);
    // With no answer from the server, start-up always stops. Diagnostics run only if the user
    // agrees and a runner is set.
    if (!outcome.update.answered) {
        // An error box with Yes and No.
        if (errorQuestionBox(ui, text::kServerUnreachable) && env.runDiagnostics)
            env.runDiagnostics(ui, outcome.providers);
        return stop(StartupStop::ServerUnreachable);
    }
    if (!outcome.update.current) {
        // For an outdated version, the download page is opened, when that hook is set, before
        // stopping.
        if (env.openDownloadPage) env.openDownloadPage(downloadPageUrl());
        return stop(StartupStop::OutdatedVersion);
    }

    // The main window receives the provider list, and the outcome is returned without a stop
    // reason being set.
    if (env.runMainWindow) env.runMainWindow(outcome.providers);
    return outcome;
}

}  // namespace quorvex
