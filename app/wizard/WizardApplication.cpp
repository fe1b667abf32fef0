#include "wizard/WizardApplication.h"

#include <QFileDialog>

#include "app/DiagnosticsReport.h"
#include "ui/common/QtInteraction.h"
#include "wizard/MainWindow.h"
#include "wizard/PrintCertificate.h"
#include "wizard/QtWizardWindows.h"

namespace quorvex::gui {

namespace {

// Until the token libraries are wired in, the window shows no devices.
class NoDevices : public DeviceSource {
public:
    bool hasLibraries() const override { return false; }
    std::vector<DeviceEntry> enumerate() override { return {}; }
    std::vector<std::optional<std::string>> pollSlotEvents() override { return {}; }
};

}  // namespace

QString chooseCertificateFile(QWidget* owner) {
    QFileDialog dialog(owner, QStringLiteral("Файл сертификата"));
    dialog.setObjectName(QStringLiteral("certificateFileDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(
        {QStringLiteral("Файлы сертификата (*.cer *.pem)"), QStringLiteral("Все файлы (*.*)")});
    dialog.selectNameFilter(QStringLiteral("Файлы сертификата (*.cer *.pem)"));
    dialog.setDefaultSuffix(QStringLiteral("cer"));
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

void runWizard(QtInteraction& ui, const ProviderList& providers) {
    MainWindowSetup setup;
    for (const auto& provider : providers)
        if (provider) setup.providerKinds.push_back(provider->kind);

    NoDevices devices;
    std::optional<WaitScope> splash;
    splash.emplace(ui, WaitWindow::Startup);
    MainWindow window(devices, setup);
    ui.setOwner(&window);
    QtWizardWindows windows(&window);
    splash.reset();

    window.setCommand(MainWindow::Command::Diagnostics, [&] {
        const std::string report = buildDiagnosticsReport(ui, defaultDiagnosticsEnvironment(providers));
        if (!report.empty()) ui.message(MessageKind::Info, kDiagnosticsReportCaption, report);
    });

    window.setCommand(MainWindow::Command::PrintCertificate, [&] {
        QString path = chooseCertificateFile(&window);
        if (!path.isEmpty()) openCertificateFile(ui, windows, path.toStdString());
    });

    window.start();
    window.exec();
    window.stopMonitor();
    ui.setOwner(nullptr);
}

}  // namespace quorvex::gui
