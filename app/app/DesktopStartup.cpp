#include "app/DesktopStartup.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/DiagnosticsReportDialog.h"
#include "ui/common/GuiThread.h"
#include "ui/common/QtInteraction.h"

namespace quorvex::gui {

StartupEnvironment desktopStartupEnvironment(QtInteraction& ui,
                                             std::function<void(const ProviderList&)> runMainWindow) {
    StartupEnvironment env = defaultStartupEnvironment();
    env.checkForUpdate = [check = env.checkForUpdate](Interaction& asked) {
        UpdateCheckResult result;
        runOffGuiThread([&] { result = check(asked); });
        return result;
    };
    // At start-up there is no window yet: the report window has no owner.
    // The program ends after it, so the splash has done its work.
    env.runDiagnostics = [&ui](Interaction& asked, const ProviderList& providers) {
        ui.closeSplash();
        showDiagnosticsReport(nullptr, asked, providers);
    };
    env.openDownloadPage = [](const std::string& url) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    env.runMainWindow = std::move(runMainWindow);
    return env;
}

StartupOutcome runDesktopStartup(QtInteraction& ui, const StartupEnvironment& environment) {
    ui.showSplash();
    StartupOutcome outcome = runStartup(ui, environment);
    ui.closeSplash();
    return outcome;
}

}  // namespace quorvex::gui
