#include <QApplication>
#include <cstring>
#include <iostream>

#include "app/DesktopIdentity.h"
#include "app/DesktopStartup.h"
#include "common/BuildVersion.h"
#include "common/TemporaryFiles.h"
#include "common/TerminationSignals.h"
#include "ui/common/QtInteraction.h"
#include "wizard/WizardApplication.h"

namespace {

// Answered before Qt starts, so both work without a display.
constexpr const char* kHelp =
    "quorvex — Quorvex enrollment wizard\n"
    "\n"
    "Usage: quorvex [--help | --version]\n"
    "\n"
    "Makes GOST R 34.10 keys on a hardware token (Rutoken, JaCarta, ESMART) and obtains the\n"
    "qualified electronic-signature certificate from the CA \"Острелин\". At start the program\n"
    "checks its environment, the two national root certificates and its version against the\n"
    "request system, then opens the wizard's main window. Every capability is also\n"
    "available without a display through quorvex-cli(1).\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this text and exit\n"
    "      --version  print the program's version and exit\n";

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
    QApplication app(argc, argv);
    quorvex::gui::setUpDesktopApplication(app);

    quorvex::gui::QtInteraction ui;
    const quorvex::StartupEnvironment environment = quorvex::gui::desktopStartupEnvironment(
        ui, [&ui](const quorvex::ProviderList& providers) { quorvex::gui::runWizard(ui, providers); });
    quorvex::gui::runDesktopStartup(ui, environment);
    // Whatever a window kept open (a form being read) goes with the program.
    quorvex::temporaryFiles::removeAll();
    return 0;
}
