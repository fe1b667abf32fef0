/*
 * Builds the wizard's main window, wires its commands and runs it modally until it closes.
 * runWizard keeps the device source, window, dialog windows, journal and controller on its own
 * stack, so every command lambda captures them by reference and they stay valid for the whole exec
 * loop. The splash stays up while the stored operator is loaded and the token libraries load. Only
 * then is the window shown, its monitor started and the splash closed. After exec returns, the
 * monitor is stopped and the interaction helper loses its owner before those locals are destroyed.
 */
#include "wizard/WizardApplication.h"

#include <QFileDialog>

#include "app/DiagnosticsReportDialog.h"
#include "operator/OperatorCommands.h"
#include "ui/common/GuiThread.h"
#include "ui/common/QtInteraction.h"
#include "ui/common/RussianFileDialog.h"
#include "wizard/ConnectorDeviceSource.h"
#include "wizard/MainWindow.h"
#include "wizard/PrintCertificate.h"
#include "wizard/QtWizardWindows.h"
#include "wizard/WizardController.h"

namespace quorvex::gui {

QString chooseCertificateFile(QWidget* owner) {
    QFileDialog dialog(owner, QStringLiteral("Файл сертификата"));
    dialog.setObjectName(QStringLiteral("certificateFileDialog"));
    makeFileDialogRussian(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(
        {QStringLiteral("Файлы сертификата (*.cer *.pem)"), QStringLiteral("Все файлы (*.*)")});
    dialog.selectNameFilter(QStringLiteral("Файлы сертификата (*.cer *.pem)"));
    dialog.setDefaultSuffix(QStringLiteral("cer"));
    // Both a cancelled dialog and an empty selection return an empty QString, which the print
    // command takes as no file chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

void runWizard(QtInteraction& ui, const ProviderList& providers) {
    MainWindowSetup setup;
    // Null entries in the provider list are skipped, so only present providers add a kind.
    for (const auto& provider : providers)
        if (provider) setup.providerKinds.push_back(provider->kind);

    ConnectorDeviceSource devices;
    MainWindow window(devices, setup);
    ui.setOwner(&window);
    QtWizardWindows windows(&window);

    // The splash window (up since the start-up checks) covers reading the
    // operator settings and verifying the stored operator certificate at the
    // request system, on a worker, and loading the token libraries.
    ui.showSplash();
    OperatorState operatorState;
    runOffGuiThread([&] { operatorState = loadStoredOperator(ui); });
    showOperatorOnWindow(window, operatorState);
    EnrollmentJournal journal = EnrollmentJournal::forThisUser();
    // Tidying is best effort: an enrollment does not depend on it.
    static_cast<void>(journal.compactIfDue(std::chrono::system_clock::now()));
    WizardController controller(window, devices, ui, windows, operatorState);
    controller.setJournal(&journal);
    window.setCommand(MainWindow::Command::OperatorSettings,
                      [&] { runOperatorSettingsCommand(window, operatorState, ui); });
    window.setCommand(MainWindow::Command::Diagnostics, [&] {
        showDiagnosticsReport(&window, ui, providers, [&] { return devices.libraryReport(); });
    });
    window.setCommand(MainWindow::Command::PrintCertificate, [&] {
        QString path = chooseCertificateFile(&window);
        if (!path.isEmpty()) openCertificateFile(ui, windows, path.toStdString());
    });

    // The libraries load before the window is shown and started, and the splash is still up while
    // they load.
    devices.load();
    window.show();
    ui.closeSplash();
    window.start();
    window.exec();
    window.stopMonitor();
    ui.setOwner(nullptr);
}

}  // namespace quorvex::gui
