/*
 * Builds the StartupEnvironment used in normal runs, filling each hook with a callable over the
 * real system: provider enumeration, the temporary-folder test, the XML engine check, the provider
 * version check, the national-root lookup and install, the update check and diagnostics.
 * runStartup calls these hooks in its own order.
 */
#include "crypto/CspVersionCheck.h"
#include "crypto/NationalRoots.h"
#include "diagnostics/DiagnosticsReport.h"
#include "startup/DocumentEngineCheck.h"
#include "startup/StartupSequence.h"
#include "ui/Interaction.h"

namespace quorvex {

StartupEnvironment defaultStartupEnvironment() {
    StartupEnvironment env;
    env.enumerateProviders = [] {
        ProviderList list;
        // enumerateGostProviders fills the list through the pointer, and the lambda returns it by
        // value.
        enumerateGostProviders(&list);
        return list;
    };
    env.testTemporaryFolder = [] { return testTemporaryFolder(); };
    env.documentEngineAvailable = documentEngineAvailable;
    env.checkProviderVersion = [](Interaction& ui, const ProviderList& providers) {
        const auto refusal = cryptoProviderVersionRefusal(providers, std::nullopt);
        // A refusal text is shown as an error box, and the false result makes runStartup stop with
        // ProviderVersion.
        if (refusal) errorBox(ui, *refusal);
        return !refusal;
    };
    env.findNationalRoots = [] {
        NationalRootsPresence present;
        const MachineRootStore store = MachineRootStore::machine();
        // If the machine store cannot be opened, both roots count as missing, so the user is asked
        // to install them.
        if (!store.opens()) return present;
        present.gost2001 = store.contains(nationalRoot2001());
        present.gost2012 = store.contains(nationalRoot2012());
        return present;
    };
    env.installNationalRoot = [](NationalRootKind kind) {
        // Any kind other than Gost2001 installs the 2012 root.
        const NationalRoot& root =
            kind == NationalRootKind::Gost2001 ? nationalRoot2001() : nationalRoot2012();
        // The root goes in as its base64 text, and the returned Status reports the outcome.
        return installRootCertificate(root.base64);
    };
    env.checkForUpdate = [](Interaction& ui) { return checkForUpdate(ui); };
    env.runDiagnostics = [](Interaction& ui, const ProviderList& providers) {
        const std::string report = buildDiagnosticsReport(ui, defaultDiagnosticsEnvironment(providers));
        // An empty report shows no message.
        if (!report.empty()) ui.message(MessageKind::Info, kDiagnosticsReportCaption, report);
    };
    return env;
}

}  // namespace quorvex
