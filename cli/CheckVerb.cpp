// quorvex-cli check [--yes]: the start-up checks without the main window.
#include <iostream>

#include "ProxyOptions.h"
#include "TerminalInteraction.h"
#include "Verb.h"
#include "diagnostics/DiagnosticsReport.h"
#include "startup/StartupSequence.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    const bool yes = args.flag("--yes");
    if (!args.rest().empty()) {
        return usageError("check");
    }
    TerminalInteraction ui;
    // assumeYes answers the run's confirmations without asking.
    ui.assumeYes = yes;
    StartupEnvironment env = defaultStartupEnvironment();
    // A newline on standard error ends the progress output; the report goes to standard output,
    // with a final newline added if it lacks one.
    env.runDiagnostics = [](Interaction& ui, const ProviderList& providers) {
        const std::string report = buildDiagnosticsReport(ui, defaultDiagnosticsEnvironment(providers));
        std::cerr << "\n";
        std::cout << report;
        if (!report.empty() && report.back() != '\n') std::cout << "\n";
    };
    // Nothing is opened; the download page address is only printed.
    env.openDownloadPage = [](const std::string& url) { std::cerr << "Страница загрузки: " << url << "\n"; };
    const StartupOutcome outcome = runStartup(ui, env);
    // Any stop other than the two named here exits as a failure. A declined root certificate
    // install exits as cancelled, and no stop at all prints the server version and succeeds.
    switch (outcome.stop) {
        case StartupStop::None:
            std::cout << "Проверки пройдены. Версия на сервере: " << outcome.update.serverVersion << "\n";
            return kExitOk;
        case StartupStop::RootInstallDeclined:
            return kExitCancelled;
        default:
            return kExitFailure;
    }
}

const VerbRegistration registration(
    {"check", "[--yes]",
     "выполнить проверки при запуске (папка временных файлов, модуль документов, криптопровайдер, "
     "национальные корневые сертификаты, версия сервера)",
     run,
     withProxyOptions({{"--yes", "", "согласиться на установку корневых сертификатов и на диагностику"}})});

}  // namespace
}  // namespace quorvex::cli
