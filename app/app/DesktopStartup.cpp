#include "app/DesktopStartup.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/DiagnosticsReportDialog.h"

namespace quorvex::gui {

StartupEnvironment desktopStartupEnvironment(std::function<void(const ProviderList&)> runMainWindow) {
    StartupEnvironment env = defaultStartupEnvironment();
    // At start-up there is no window yet: the report box has no owner.
    env.runDiagnostics = [](Interaction& ui, const ProviderList& providers) {
        showDiagnosticsReport(nullptr, ui, providers);
    };
    env.openDownloadPage = [](const std::string& url) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    env.runMainWindow = std::move(runMainWindow);
    return env;
}

StartupOutcome runStartup(Interaction& ui, std::function<void(const ProviderList&)> runMainWindow) {
    return quorvex::runStartup(ui, desktopStartupEnvironment(std::move(runMainWindow)));
}

}  // namespace quorvex::gui
