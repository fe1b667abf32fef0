/*
 * Tests the main window: the token panel's lines and colours, which commands are enabled with and
 * without tokens or token libraries, the device monitor that polls the fake devices and updates
 * the device box, closing while a poll is running, the provider box and title, keyboard handling
 * and shortcuts, and the layout around the operator certificate. The fixture keeps the fakes and
 * the setup; open() builds, shows and starts a window from them, so a test must change `setup` or
 * `devices` before open() for the window to see it. Some tests also build windows of their own
 * from separate fakes with the same setup, to compare cases side by side.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "FakeDevices.h"
#include "ModalDriver.h"
#include "common/BuildVersion.h"
#include "ui/common/LinkLabel.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui::test {
namespace {

// Normal panel lines are grey; red marks warnings such as too little free memory or no token
// inserted.
const QColor kGrey(80, 80, 80);
const QColor kRed(160, 0, 0);

struct MainWindowFixture : ::testing::Test {
    FakeDevices devices;
    MainWindowSetup setup;
    std::unique_ptr<MainWindow> window;

    // The monitor period is overwritten on every call, so the 3 s QTRY waits below cover many
    // polls.
    MainWindow& open() {
        setup.monitorPeriod = std::chrono::milliseconds(20);
        window = std::make_unique<MainWindow>(devices, setup);
        window->show();
        window->start();
        return *window;
    }
    // Valid only after open(); before it `window` is null.
    QString line(int i) { return window->panelLine(i)->text(); }
};

// Each case gets its own fakes and a window that is started but never shown; the panel is read
// right after start(). 4095 bytes free gives red lines and disables creation, 4096 gives "ОК" in
// grey, and -1 reads as unknown but still counts as OK, so the cut-off lies between 4095 and 4096.
TEST_F(MainWindowFixture, PanelFollowsTheTokensFreeMemory) {
    struct Case {
        long long freeMemory;
        const char* memory;
        const char* state;
        bool create;
        QColor colour;
    };
    for (Case c : {Case{4095, "Доступная память: 4095 байт", "Недостаточно памяти", false, kRed},
                   Case{4096, "Доступная память: 4096 байт", "Состояние: ОК", true, kGrey},
                   Case{-1, "Доступная память: неизвестно", "Состояние: ОК", true, kGrey}}) {
        // A fresh set of fakes per case, so no token from an earlier case is still present.
        FakeDevices fresh;
        fresh.insert(FakeDevices::token("Rutoken ECP", "0169552957", c.freeMemory));
        MainWindow w(fresh, setup);
        w.start();
        SCOPED_TRACE(c.freeMemory);
        EXPECT_EQ(w.panelLine(0)->text(), "Тип: Rutoken ECP");
        EXPECT_EQ(w.panelLine(1)->text(), "Метка: label-0169552957");
        EXPECT_EQ(w.panelLine(2)->text(), "Серийный номер: 0169552957");
        EXPECT_EQ(w.panelLine(3)->text(), QString::fromUtf8(c.memory));
        EXPECT_EQ(w.panelLine(4)->text(), QString::fromUtf8(c.state));
        EXPECT_EQ(w.panelLine(3)->colour(), c.colour);
        EXPECT_EQ(w.panelLine(4)->colour(), c.colour);
        EXPECT_EQ(w.createButton()->isEnabled(), c.create);
        EXPECT_TRUE(w.getButton()->isEnabled());
        EXPECT_TRUE(w.markerField()->isEnabled());
        // The box entry shows the token type in upper case followed by its serial.
        EXPECT_EQ(w.deviceBox()->currentText(), "RUTOKEN ECP 0169552957");
    }
}

// With no token the panel's state line is a red prompt and the token commands are off; with no
// token libraries at all the box stays empty, the state line is blank and the commands are on.
TEST_F(MainWindowFixture, WithoutTokensTheCommandsAreOffAndWithoutLibrariesOn) {
    open();
    EXPECT_EQ(line(4), "Вставьте ключевой носитель");
    EXPECT_EQ(window->panelLine(4)->colour(), kRed);
    EXPECT_EQ(line(0), "");
    EXPECT_FALSE(window->createButton()->isEnabled());
    EXPECT_FALSE(window->getButton()->isEnabled());
    EXPECT_FALSE(window->markerField()->isEnabled());
    EXPECT_EQ(window->selectedToken(), nullptr);

    FakeDevices none;
    none.libraries = false;
    MainWindow w(none, setup);
    w.start();
    EXPECT_EQ(w.deviceBox()->count(), 0);
    EXPECT_EQ(w.panelLine(4)->text(), "");
    EXPECT_TRUE(w.createButton()->isEnabled());
    EXPECT_TRUE(w.getButton()->isEnabled());
    EXPECT_TRUE(w.markerField()->isEnabled());
}

// The fake tokens here take a serial, free memory of 32768 and a slot; the test follows
// selectedToken()->slot as tokens come and go.
TEST_F(MainWindowFixture, MonitorSelectsAnInsertedTokenAndFallsBackOnRemoval) {
    devices.insert(FakeDevices::token("JaCarta GOST", "AA01", 32768, 1));
    open();
    ASSERT_EQ(window->deviceBox()->currentText(), "JACARTA GOST AA01");

    devices.insert(FakeDevices::token("Rutoken ECP", "0000000042", 32768, 7));
    // QTRY_COMPARE_WITH_TIMEOUT runs the event loop while it waits, up to 3 s, since the monitor's
    // updates arrive through it.
    QTRY_COMPARE_WITH_TIMEOUT(window->deviceBox()->count(), 2, 3000);
    QTRY_COMPARE_WITH_TIMEOUT(window->deviceBox()->currentText(), QString("RUTOKEN ECP 0000000042"), 3000);
    EXPECT_EQ(window->selectedToken()->slot, 7u);
    EXPECT_EQ(line(0), "Тип: Rutoken ECP");

    // remove is given the slot used at insertion; removing the selected token makes the box fall
    // back to the remaining one, slot 1.
    devices.remove(7);
    QTRY_COMPARE_WITH_TIMEOUT(window->deviceBox()->count(), 1, 3000);
    EXPECT_EQ(window->deviceBox()->currentText(), "JACARTA GOST AA01");
    EXPECT_EQ(window->selectedToken()->slot, 1u);

    // Removing the last token returns the window to the no-token state, with creation and the
    // marker field disabled.
    devices.remove(1);
    QTRY_COMPARE_WITH_TIMEOUT(window->deviceBox()->count(), 0, 3000);
    EXPECT_EQ(line(4), "Вставьте ключевой носитель");
    EXPECT_FALSE(window->createButton()->isEnabled());
    EXPECT_FALSE(window->markerField()->isEnabled());
}

TEST_F(MainWindowFixture, ClosingStopsTheMonitorWhileItIsBusy) {
    // Each poll takes 30 ms and 38 more tokens arrive after start, so the monitor is still busy
    // when the window closes; the 150 ms wait lets it get going first.
    devices.pollDelay = std::chrono::milliseconds(30);
    devices.insert(FakeDevices::token("Rutoken ECP", "1", 32768, 1));
    open();
    for (int i = 2; i < 40; ++i)
        devices.insert(FakeDevices::token("Rutoken ECP", std::to_string(i), 32768, i));
    QTest::qWait(150);
    auto started = std::chrono::steady_clock::now();
    window->close();
    window.reset();  // joins; updates still queued for it are dropped with it
    // Destroying the window must take under a second even with a poll running.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // Runs the events still posted after the window is gone, so one delivered to the destroyed
    // window would surface within this test.
    QTest::qWait(50);
}

TEST_F(MainWindowFixture, ProviderBoxNamesEachInstalledFamilyOnce) {
    // Three installed providers of two kinds: duplicates collapse into one entry, leaving two; the
    // current entry is not the first item, and the box is disabled.
    setup.providerKinds = {2, 1, 1};
    open();
    ASSERT_EQ(window->providerBox()->count(), 2);
    EXPECT_EQ(window->providerBox()->itemText(0), "ViPNet CSP");
    EXPECT_EQ(window->providerBox()->currentText(), "КриптоПро CSP");
    EXPECT_FALSE(window->providerBox()->isEnabled());
    // The title ends with the build's display version.
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Мастер изготовления аппаратных ключей ЭП " + std::string(quorvex::kDisplayVersion));
}

TEST_F(MainWindowFixture, EnterDoesNothingEscapeClosesAndShortcutsNeedTheActiveWindow) {
    devices.insert(FakeDevices::token("Rutoken ECP", "5"));
    open();
    int settings = 0, diagnostics = 0;
    window->setCommand(MainWindow::Command::OperatorSettings, [&] { ++settings; });
    window->setCommand(MainWindow::Command::Diagnostics, [&] { ++diagnostics; });
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(window->markerField()->hasFocus());

    QTest::keyClick(window->markerField(), Qt::Key_Return);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(diagnostics, 1);

    // With another window of the system in front, the shortcuts do nothing.
    QDialog other(window.get());
    // While a modal child dialog is the active window, Ctrl+S pressed there must not reach the
    // main window's command.
    other.setModal(true);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(settings, 1);
    other.close();

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowFixture, OperatorCertificateMovesTheButtonAndShowsTheLabel) {
    open();
    auto* button = window->operatorButton();
    auto* label = window->certificateLabel();
    const int left = button->x();
    // The button starts at the carrier frame's left edge, within 2 pixels, below the frame.
    EXPECT_LE(left, window->carrierFrame()->x() + 2);
    EXPECT_GT(button->y(), window->carrierFrame()->geometry().bottom());
    EXPECT_FALSE(label->isVisible());
    int viewed = 0;
    window->showOperatorCertificate(true, [&] { ++viewed; });
    EXPECT_EQ(shownText(button), "Заменить сертификат");
    EXPECT_TRUE(label->isVisible());
    // The button moves right of the label, with room between them.
    EXPECT_GE(button->x(), label->geometry().right() + 6);
    EXPECT_GE(label->width(), label->sizeHint().width());
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(viewed, 1);
    window->showOperatorCertificate(false);
    EXPECT_EQ(shownText(button), "Загрузить сертификат");
    // Without a certificate the button returns exactly to where it started and the label is hidden
    // and no longer clickable.
    EXPECT_EQ(button->x(), left);
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(label->clickable());
    // The contact label sits at the bottom right, level with the button.
    auto* contact = window->contactLabel();
    // Within 16 pixels of the window's right edge, and its vertical centre differs from the
    // button's by less than one button height.
    EXPECT_GE(contact->x() + contact->width(), window->width() - 16);
    EXPECT_LT(std::abs(contact->geometry().center().y() - button->geometry().center().y()), button->height());
    EXPECT_EQ(contact->text(), "тел. УЦ +7 (495) 100-20-30");
    EXPECT_TRUE(contact->clickable());
}

}  // namespace
}  // namespace quorvex::gui::test
