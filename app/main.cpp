#include <QApplication>

#include "ui/common/QtInteraction.h"
#include "wizard/MainWindow.h"
#include "wizard/QtWizardWindows.h"

namespace {

// Until a token library is wired in, the window shows no devices.
class NoDevices : public quorvex::gui::DeviceSource {
public:
    bool hasLibraries() const override { return false; }
    std::vector<quorvex::gui::DeviceEntry> enumerate() override { return {}; }
    std::vector<std::optional<std::string>> pollSlotEvents() override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Ostrelin");
    QApplication::setApplicationName("quorvex");

    NoDevices devices;
    quorvex::gui::MainWindowSetup setup;
    setup.providerKinds = {1};
    quorvex::gui::MainWindow window(devices, setup);
    quorvex::gui::QtInteraction ui(&window);
    quorvex::gui::QtWizardWindows windows(&window);
    window.start();
    return window.exec() == QDialog::Accepted ? 0 : 0;
}
