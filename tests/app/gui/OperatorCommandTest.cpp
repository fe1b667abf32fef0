// The operator-settings command of the main window against the reference
// request system: choose from the personal store, apply (login and rights),
// then clear again; the window follows each change.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "../../gui/FakeDevices.h"
#include "../../gui/ModalDriver.h"
#include "LocalServers.h"
#include "crypto/PersonalStore.h"
#include "operator/CertificateChooser.h"
#include "operator/OperatorCommands.h"
#include "operator/OperatorSettingsDialog.h"
#include "operator/QtOperatorSettingsStore.h"
#include "support/ReqsysPeer.h"
#include "support/ScriptedInteraction.h"
#include "ui/common/LinkLabel.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui {
namespace {

using gui::test::FakeDevices;
using gui::test::ModalDriver;

// Reads a whole file into a string; the test hands the operator's key file to the personal store
// this way.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One window and one OperatorState are shared by two runs of the command: the first chooses and
// applies the operator, the second clears it, so the second starts from what the first left.
TEST(OperatorSettingsCommand, ApplyingAndClearingFollowOnTheMainWindow) {
    quorvex::test::ReqsysPeer peer;
    ASSERT_TRUE(peer.running());
    const auto identity = peer.createOperator();
    const std::string storeDir = peer.stateDir() + "/my";
    // The personal store sits in the peer's state folder, and the variable points the code under
    // test there only while this object lives.
    quorvex::test::ScopedEnv personalStore("QUORVEX_PERSONAL_STORE", storeDir);
    auto certificate = Certificate::fromFile(identity.certificateFile);
    ASSERT_EQ(PersonalStore(storeDir).add(*certificate, readFile(identity.keyFile)),
              PersonalStore::ImportResult::Imported);

    FakeDevices devices;
    devices.insert(FakeDevices::token("Rutoken ECP", "0000000042", 32768, 3));
    // Only after start() does the window list devices; the check below waits up to 3000 ms for the
    // single fake token to appear.
    MainWindow window(devices, MainWindowSetup{});
    window.start();
    QTRY_COMPARE_WITH_TIMEOUT(window.deviceBox()->count(), 1, 3000);
    EXPECT_EQ(window.operatorButton()->text().remove(QLatin1Char('&')),
              QStringLiteral("Загрузить сертификат"));

    quorvex::test::ScriptedInteraction ui;
    OperatorState state;
    {
        // Each on() answers the next modal dialog of that type; the optional last function is a
        // condition that must hold for the step to run.
        ModalDriver driver;
        // Before the choice Apply must still be disabled; after the chooser returns the same
        // dialog must have Apply enabled.
        driver.on<OperatorSettingsDialog>(
            "choose", [](OperatorSettingsDialog* d) { d->chooseButton()->click(); },
            [](OperatorSettingsDialog* d) { return !d->applyButton()->isEnabled(); });
        driver.on<CertificateChooser>("pick the operator",
                                      [](CertificateChooser* c) { c->okButton()->click(); });
        driver.on<OperatorSettingsDialog>(
            "apply and close",
            [](OperatorSettingsDialog* d) {
                d->applyButton()->click();
                d->closeButton()->click();
            },
            [](OperatorSettingsDialog* d) { return d->applyButton()->isEnabled(); });
        // Returns once the modal dialogs close; finished() reports whether every scripted step ran
        // and pending() names those that did not.
        runOperatorSettingsCommand(window, state, ui);
        EXPECT_TRUE(driver.finished()) << driver.pending();
    }
    // A successful apply reports no message through the interaction.
    EXPECT_TRUE(ui.messages.empty()) << ui.lastText();
    ASSERT_TRUE(state.certificate);
    EXPECT_EQ(state.certificate->der(), certificate->der());
    EXPECT_TRUE(state.agentMode());
    EXPECT_EQ(window.operatorButton()->text().remove(QLatin1Char('&')),
              QStringLiteral("Заменить сертификат"));
    EXPECT_FALSE(window.certificateLabel()->isHidden());
    EXPECT_EQ(window.deviceBox()->currentText(), QStringLiteral("RUTOKEN ECP 0000000042"));
    // A fresh QtOperatorSettingsStore reads the saved thumbprint, showing that it was written to
    // storage and not only kept in memory.
    EXPECT_EQ(readOperatorSettings(QtOperatorSettingsStore()).thumbprint,
              certificateThumbprint(certificate.get()));

    {
        ModalDriver driver;
        // A single step clears, applies and closes, because the dialog starts with the applied
        // certificate already shown.
        driver.on<OperatorSettingsDialog>("clear, apply, close", [](OperatorSettingsDialog* d) {
            d->clearButton()->click();
            d->applyButton()->click();
            d->closeButton()->click();
        });
        runOperatorSettingsCommand(window, state, ui);
        EXPECT_TRUE(driver.finished()) << driver.pending();
    }
    EXPECT_FALSE(state.certificate);
    EXPECT_FALSE(state.verification);
    EXPECT_FALSE(state.agentMode());
    EXPECT_EQ(window.operatorButton()->text().remove(QLatin1Char('&')),
              QStringLiteral("Загрузить сертификат"));
    EXPECT_TRUE(window.certificateLabel()->isHidden());
    // Clearing leaves the stored certificate as a single zero byte rather than removing the entry.
    EXPECT_EQ(QtOperatorSettingsStore().agentCertificate(), std::string(1, '\0'));
    // Stops the monitor started by window.start().
    window.stopMonitor();
}

}  // namespace
}  // namespace quorvex::gui
