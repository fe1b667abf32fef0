#include <QApplication>
#include <cstring>
#include <iostream>

#include "app/DesktopIdentity.h"
#include "app/DesktopStartup.h"
#include "app/QtMessages.h"
#include "common/BuildVersion.h"
#include "common/Cancellation.h"
#include "common/TemporaryFiles.h"
#include "common/TerminationSignals.h"
#include "ui/common/QtInteraction.h"
#include "ui/proxy/ProxyLoginDialog.h"
#include "wizard/WizardApplication.h"

namespace {

// Answered before Qt starts, so both work without a display.
constexpr const char* kHelp =
    "quorvex — мастер изготовления аппаратных ключей ЭП\n"
    "\n"
    "Использование: quorvex [--help | --version]\n"
    "\n"
    "Создаёт ключи ГОСТ Р 34.10 на токене (Рутокен, JaCarta, ESMART) и получает квалифицированный\n"
    "сертификат ключа электронной подписи в УЦ «Острелин». При запуске программа проверяет\n"
    "окружение, два корневых сертификата и свою версию в системе заявок, затем открывает главное\n"
    "окно мастера. Всё то же доступно без экрана в quorvex-cli(1).\n"
    "\n"
    "Параметры:\n"
    "  -h, --help     показать эту справку и выйти\n"
    "      --version  показать версию программы и выйти\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::cout << kHelp;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << quorvex::kVersionText << "\n";
        return 0;
    }
    // PINs and passwords pass through this process: no core file, no dumps.
    quorvex::protectProcessMemory();
    // Before any thread starts: SIGTERM (and SIGINT, SIGHUP) remove the
    // temporary files (forms, spill files) and end the program.
    quorvex::TerminationSignals terminationSignals;
    quorvex::gui::keepQtMessagesForDebugging();
    QApplication app(argc, argv);
    quorvex::gui::setUpDesktopApplication(app);

    quorvex::gui::QtInteraction ui;
    // A proxy that asks for a login gets one asked of the user, kept for this run only.
    quorvex::setProxyLoginPrompt(quorvex::gui::askProxyLoginOnDesktop);
    const quorvex::StartupEnvironment environment = quorvex::gui::desktopStartupEnvironment(
        ui, [&ui](const quorvex::ProviderList& providers) { quorvex::gui::runWizard(ui, providers); });
    quorvex::gui::runDesktopStartup(ui, environment);
    // Whatever a window kept open (a form being read) goes with the program.
    quorvex::temporaryFiles::removeAll();
    // Ended by a signal through the command's cancel path: the signal's code.
    if (quorvex::cancellation::requested()) return 128 + quorvex::cancellation::signal();
    return 0;
}
