#pragma once
#include <functional>
#include <optional>
#include <string>

#include "common/Result.h"
#include "crypto/CryptoProviders.h"
#include "startup/TemporaryFolderCheck.h"
#include "startup/UpdateCheck.h"

namespace quorvex {

class Interaction;

enum class NationalRootKind { Gost2001, Gost2012 };

struct NationalRootsPresence {
    bool gost2001 = false;
    bool gost2012 = false;
};

// Where the start-up sequence stopped; None when every check passed.
enum class StartupStop {
    None,
    TemporaryFolder,
    DocumentEngine,
    ProviderVersion,
    RootInstallDeclined,
    RootInstallAccessDenied,
    RootInstallFailed,
    NoGostProvider,
    ServerUnreachable,
    OutdatedVersion,
};

// The facilities the sequence consults, each replaceable so every stop can be
// reached in tests. defaultStartupEnvironment() fills them with this machine's.
struct StartupEnvironment {
    std::function<ProviderList()> enumerateProviders;
    std::function<std::optional<TemporaryFolderFailure>()> testTemporaryFolder;
    std::function<bool()> documentEngineAvailable;
    // Shows its own message and answers false when the provider's version is
    // refused: the message is all the caller needs, so no code comes back.
    std::function<bool(Interaction&, const ProviderList&)> checkProviderVersion;
    // Which national roots the machine's trusted store holds; a store that
    // cannot be opened holds neither.
    std::function<NationalRootsPresence()> findNationalRoots;
    // Installs one root; a failure for lack of rights is told apart by isAccessDenied.
    std::function<Status(NationalRootKind)> installNationalRoot;
    std::function<UpdateCheckResult(Interaction&)> checkForUpdate;
    // Runs the diagnostics report and shows it.
    std::function<void(Interaction&, const ProviderList&)> runDiagnostics;
    // Opens the CA's download page in the user's browser.
    std::function<void(const std::string& url)> openDownloadPage;
    // Runs the main window until it closes; empty for a check without window.
    std::function<void(const ProviderList&)> runMainWindow;
};

StartupEnvironment defaultStartupEnvironment();

struct StartupOutcome {
    StartupStop stop = StartupStop::None;
    ProviderList providers;
    UpdateCheckResult update;
};

// The start-up sequence: temporary folder, document engine, operating system,
// provider version, national roots, providers present, request system and
// program version, then the main window. Each failed check shows one message
// (or none where the check has spoken) and stops the sequence.
[[nodiscard]] StartupOutcome runStartup(Interaction& ui, const StartupEnvironment& environment);

}  // namespace quorvex
