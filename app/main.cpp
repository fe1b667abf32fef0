#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/StartupSequence.h"
#include "common/TemporaryFiles.h"
#include "common/TerminationSignals.h"
#include "ui/common/QtInteraction.h"
#include "wizard/WizardApplication.h"

int main(int argc, char** argv) {
    // PINs and passwords pass through this process: no core file, no dumps.
    quorvex::protectProcessMemory();
    // Before any thread starts: SIGTERM (and SIGINT, SIGHUP) remove the
    // temporary files (forms, spill files) and end the program.
    quorvex::TerminationSignals terminationSignals;
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Ostrelin");
    QApplication::setApplicationName("quorvex");

    quorvex::gui::QtInteraction ui;
    quorvex::StartupEnvironment environment = quorvex::defaultStartupEnvironment();
    environment.openDownloadPage = [](const std::string& url) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    environment.runMainWindow = [&ui](const quorvex::ProviderList& providers) {
        quorvex::gui::runWizard(ui, providers);
    };
    quorvex::runStartup(ui, environment);
    // Whatever a window kept open (a form being read) goes with the program.
    quorvex::temporaryFiles::removeAll();
    return 0;
}
