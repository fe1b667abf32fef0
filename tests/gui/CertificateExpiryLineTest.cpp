// The main window's certificate line and the reminder setting.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <map>
#include <thread>

#include "FakeDevices.h"
#include "ModalDriver.h"
#include "expiry/CertificateInventory.h"
#include "operator/CertificateViewer.h"
#include "support/GostTestCertificates.h"
#include "ui/common/LinkLabel.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui::test {
namespace {

// Tokens with certificates; notes the thread each read ran on.
class CertifiedDevices : public FakeDevices {
public:
    // Certificates by token serial; a test fills it before open.
    std::map<std::string, CertificatePtr> certificates;  // by token serial

    // Called from the window's reading thread, so the thread id is recorded under the mutex; a
    // serial with no entry returns null.
    CertificatePtr latestCertificate(const DeviceEntry& entry) override {
        std::lock_guard lock(mutex_);
        readThreads.push_back(std::this_thread::get_id());
        auto it = certificates.find(entry.serial);
        return it == certificates.end() ? nullptr : it->second;
    }
    // Returns a copy taken under the lock, so the test can read it while reads continue.
    std::vector<std::thread::id> reads() {
        std::lock_guard lock(mutex_);
        return readThreads;
    }

private:
    std::mutex mutex_;
    std::vector<std::thread::id> readThreads;
};

// A certificate that ends `daysLeft` days from now.
CertificatePtr ending(int daysLeft) {
    quorvex::test::TestCertificateOptions options;
    options.subject = {{"CN", "Петров Петр Петрович"}};
    // Example: daysLeft 25 gives 26 days of validity starting yesterday, ending 25 days from now.
    options.validDays = daysLeft + 1;  // it began yesterday
    return quorvex::test::makeTestCertificate(options).certificate();
}

// The getter and the switch share one state. The switch records each request in changes and flips
// the state only from On or Off, so a state such as NoUserManager is reported unchanged.
ReminderTimerControl fixedTimer(ReminderTimerState state, std::vector<bool>* changes = nullptr) {
    auto current = std::make_shared<ReminderTimerState>(state);
    return {[current] {
                return ReminderTimerOutcome{*current, {}};
            },
            [current, changes](bool on) {
                if (changes) changes->push_back(on);
                if (*current == ReminderTimerState::On || *current == ReminderTimerState::Off)
                    *current = on ? ReminderTimerState::On : ReminderTimerState::Off;
                return ReminderTimerOutcome{*current, {}};
            }};
}

struct ExpiryLine : ::testing::Test {
    CertifiedDevices devices;
    // Never the real user manager.
    MainWindowSetup setup = [] {
        MainWindowSetup s;
        s.reminderTimer = fixedTimer(ReminderTimerState::Off);
        return s;
    }();
    std::unique_ptr<MainWindow> window;

    MainWindow& open() {
        // The window lists what is inserted by now; no insertion is left for
        // the monitor to select later.
        while (!devices.pollSlotEvents().empty()) {
        }
        // A short monitor period makes the window notice devices and changes quickly within the
        // waits.
        setup.monitorPeriod = std::chrono::milliseconds(20);
        window = std::make_unique<MainWindow>(devices, setup);
        window->show();
        window->start();
        return *window;
    }
    QLabel* line() const { return window->expiryPanel()->line(); }
};

// Each token carries a certificate with a different number of days left, and the line text and
// colour are checked for each.
TEST_F(ExpiryLine, ShowsTheLatestCertificateOfTheSelectedTokenReadOffTheGuiThread) {
    const QString grey = QColor(80, 80, 80).name();
    const QString red = QColor(160, 0, 0).name();
    struct Case {
        int daysLeft;
        QString text;
        QString colour;
    };
    const std::time_t now = std::time(nullptr);
    // The expected date is local time, now plus whole days of 86400 seconds each.
    const auto date = [&](int days) { return QString::fromStdString(localDate(now + days * 86400)); };
    // 31 days left is still grey and 30 is red, which places the colour change between them.
    const Case cases[] = {
        {400, "Сертификат действителен до " + date(400) + " (осталось 400 дн.)", grey},
        {31, "Сертификат действителен до " + date(31) + " (осталось 31 дн.)", grey},
        {30, "Сертификат действителен до " + date(30) + " (осталось 30 дн.)", red},
        {25, "Сертификат действителен до " + date(25) + " (осталось 25 дн.)", red},
        {-3, "Срок действия сертификата истек " + date(-3), red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.daysLeft);
        // Serials 1000 + daysLeft differ per case and key the certificates map below.
        devices.insert(FakeDevices::token("Rutoken ECP", std::to_string(1000 + c.daysLeft), 32768,
                                          static_cast<unsigned long>(c.daysLeft + 10)));
        devices.certificates[std::to_string(1000 + c.daysLeft)] = ending(c.daysLeft);
    }
    open();
    // Each token in turn, as the user picks it in the device box.
    for (int i = 0; i < window->deviceBox()->count(); ++i) {
        window->deviceBox()->setCurrentIndex(i);
        const auto& c = cases[i];
        SCOPED_TRACE(c.daysLeft);
        // accessibleName carries the plain sentence, while text() carries rich text with the
        // colour style checked next.
        EXPECT_TRUE(QTest::qWaitFor([&] { return line()->accessibleName() == c.text; }, 5000))
            << line()->accessibleName().toStdString();
        EXPECT_NE(line()->text().indexOf("color:" + c.colour), -1) << line()->text().toStdString();
        EXPECT_EQ(line()->focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(line()->toolTip(), "Владелец: Петров Петр Петрович. Открыть сертификат: Enter или щелчок.");
    }
    // Every certificate read ran off the test thread, which is the GUI thread.
    for (auto id : devices.reads()) EXPECT_NE(id, std::this_thread::get_id());
    // The rest of the panel is what it was.
    EXPECT_EQ(window->panelLine(4)->text(), "Состояние: ОК");
}

TEST_F(ExpiryLine, ATokenWithoutCertificatesShowsNoLine) {
    devices.insert(FakeDevices::token("Rutoken ECP", "0169552957"));
    open();
    // Waits until the certificate has been asked for, then gives any update of the line a further
    // 50 ms to land.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !devices.reads().empty(); }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(line()->text(), "");
    EXPECT_EQ(line()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(window->expiryPanel()->certificate(), nullptr);
}

TEST_F(ExpiryLine, TheKeyboardOpensTheViewer) {
    devices.insert(FakeDevices::token("Rutoken ECP", "0169552957"));
    devices.certificates["0169552957"] = ending(25);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line()->text().isEmpty(); }, 5000));
    window->activateWindow();
    line()->setFocus(Qt::TabFocusReason);
    ModalDriver driver;
    QString title;
    // Closes the viewer as soon as it opens, keeping its title so the check can run after the
    // modal loop ends.
    driver.on<CertificateViewer>("viewer", [&](CertificateViewer* viewer) {
        title = viewer->windowTitle();
        viewer->reject();
    });
    // Where Enter goes shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return line()->text().contains("text-decoration:underline"); }, 5000))
        << line()->text().toStdString();
    // Enter on the focused line must open the viewer; the underline above shows the line has the
    // focus.
    QTest::keyClick(line(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return driver.finished(); }, 5000)) << driver.pending();
    EXPECT_EQ(title, "Просмотр сертификата");
}

TEST_F(ExpiryLine, TheReminderSettingSwitchesTheTimer) {
    std::vector<bool> changes;
    setup.reminderTimer = fixedTimer(ReminderTimerState::Off, &changes);
    open();
    QCheckBox* box = window->expiryPanel()->reminders();
    EXPECT_EQ(shownText(box), "Напоминать об окончании срока действия сертификатов");
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->isEnabled(); }, 5000));
    EXPECT_FALSE(box->isChecked());
    // The click must call the switch once with true and leave the box enabled and checked.
    box->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->isEnabled(); }, 5000));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_EQ(
        box->toolTip(),
        "Напоминания об окончании срока действия сертификатов включены: проверка раз в день и при входе в "
        "систему.");

    // Without a user manager the box stays off and says why.
    window.reset();
    // NoUserManager cannot be switched by fixedTimer, so the box stays disabled and unchecked.
    setup.reminderTimer = fixedTimer(ReminderTimerState::NoUserManager);
    open();
    box = window->expiryPanel()->reminders();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !box->toolTip().isEmpty(); }, 5000));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(
        box->toolTip(),
        "Менеджер служб пользователя (systemd --user) в этом сеансе не запущен: напоминания нельзя включить "
        "или выключить.");
}

// A picture of the main window with the line, for a look: run under xvfb-run
// with QUORVEX_SCREENSHOT_DIR (and QT_SCALE_FACTOR=1.5 for the larger scale).
TEST_F(ExpiryLine, Screenshot) {
    const QString folder = qEnvironmentVariable("QUORVEX_SCREENSHOT_DIR");
    // Skipped unless QUORVEX_SCREENSHOT_DIR names a folder.
    if (folder.isEmpty()) GTEST_SKIP() << "QUORVEX_SCREENSHOT_DIR not set";
    devices.insert(FakeDevices::token("Rutoken ECP", "0169552957"));
    devices.certificates["0169552957"] = ending(25);
    setup.reminderTimer = fixedTimer(ReminderTimerState::On);
    open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !line()->text().isEmpty(); }, 5000));
    window->activateWindow();
    // The result is ignored: the picture is taken either way.
    static_cast<void>(QTest::qWaitForWindowActive(window.get()));
    line()->setFocus(Qt::TabFocusReason);
    QTest::qWait(400);
    // Captures the whole root window with the import tool into the chosen folder.
    QProcess::execute("import", {"-window", "root", folder + "/main-window-expiry.png"});
}

}  // namespace
}  // namespace quorvex::gui::test
