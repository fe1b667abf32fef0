#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/StartupSequence.h"
#include "ui/common/QtInteraction.h"
#include "wizard/WizardApplication.h"

int main(int argc, char** argv) {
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
    return 0;
}
