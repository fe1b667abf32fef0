// The program on a real desktop session rather than the offscreen platform:
// what a screen reader gets over AT-SPI, and the main window under a Wayland
// compositor. CTest runs these under Xvfb with a private D-Bus session, and
// under a headless Weston; on their own they are skipped.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QFontMetrics>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QWindow>
#include <memory>

#include "FakeDevices.h"
#include "ModalDriver.h"
#include "app/DiagnosticsReportDialog.h"
#include "formwin/AbandonDialog.h"
#include "formwin/FormWindow.h"
#include "formwin/SmsCodeDialog.h"
#include "operator/OperatorSettingsDialog.h"
#include "request/ReviewDialog.h"
#include "support/ScriptedInteraction.h"
#include "ui/common/PromptDialog.h"
#include "ui/common/QtInteraction.h"
#include "ui/common/WaitWindow.h"
#include "ui/proxy/ProxyLoginDialog.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui::test {
namespace {

// Every kind of window at once, each with a title of its own, walked by the
// reader's library in another process while this one keeps answering.
TEST(AtSpi, EveryWindowNamesItsControlsAndValues) {
    const QString walker = qEnvironmentVariable("QUORVEX_ATSPI_WALK");
    if (walker.isEmpty()) GTEST_SKIP() << "QUORVEX_ATSPI_WALK not set (run through CTest)";

    FakeDevices devices;
    devices.insert(FakeDevices::token("Rutoken ECP", "0169552957"));
    MainWindow main(devices, MainWindowSetup{});
    main.start();
    main.showOperatorCertificate(true, [] {});
    RequestReview review =
        makeRequestReview("73637207", 0, "КЭП ЮЛ", false, 1,
                          {{"2.5.4.3", "Иванов Иван Иванович"}, {"1.2.643.100.3", "12345678901"}});
    review.keyCarrier = "RUTOKEN ECP 0169552957";
    review.keyExport = "ЗАПРЕЩЕН";
    review.cryptoProvider = "Аппаратный";
    ReviewDialog reviewDialog(review, nullptr);
    FormActions actions;
    FormWindow form(QStringLiteral("missing.html"), {FormMode::Request}, actions, nullptr);
    quorvex::test::ScriptedInteraction scripted;
    SmsCodeDialog sms([] { return true; }, scripted, nullptr);
    PromptDialog pin(QStringLiteral("Ввод ПИН-кода токена"),
                     QStringLiteral("Введите ПИН-код ключевого носителя"), nullptr);
    AbandonDialog abandon(QStringLiteral("Документ не был подписан и отправлен."), nullptr);
    OperatorSettingsDialog settings(OperatorState{}, nullptr, nullptr, nullptr, nullptr);
    WaitWindowWidget issue(WaitWindow::Issue, nullptr);
    std::unique_ptr<WaitWindowWidget> step(
        WaitWindowWidget::forStep(QStringLiteral("Отправка запроса в систему заявок."), nullptr));
    DiagnosticsReportDialog report(QStringLiteral("Сервер ЛК: req:443\n"));
    ProxyLoginDialog proxyLogin(QStringLiteral("proxy.office.local:3128"), true, nullptr);

    QStringList titles;
    for (QWidget* w : std::initializer_list<QWidget*>{&main, &reviewDialog, &form, &sms, &pin, &abandon,
                                                      &settings, &issue, step.get(), &report, &proxyLogin}) {
        w->show();
        titles << w->windowTitle();
    }
    QProcess walk;
    walk.setProcessChannelMode(QProcess::MergedChannels);
    // The system's Python, where the Debian package puts pyatspi.
    walk.start(QStringLiteral("/usr/bin/python3"), QStringList{walker, QString::number(getpid())} + titles);
    ASSERT_TRUE(walk.waitForStarted());
    // Wait for the walker while this process answers its questions.
    ASSERT_TRUE(QTest::qWaitFor([&] { return walk.state() == QProcess::NotRunning; }, 120000));
    const std::string said = walk.readAll().toStdString();
    EXPECT_EQ(walk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(walk.exitCode(), 0) << said;
    std::cout << said;
    main.stopMonitor();
}

TEST(Wayland, MainWindowAndItsBoxesArePlacedByTheCompositor) {
    if (QGuiApplication::platformName() != QStringLiteral("wayland"))
        GTEST_SKIP() << "not on Wayland (run through CTest with Weston)";
    FakeDevices devices;
    devices.insert(FakeDevices::token("Rutoken ECP", "0169552957"));
    MainWindow main(devices, MainWindowSetup{});
    main.show();
    main.start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // The title the compositor draws fits the window.
    EXPECT_GE(main.width(), QFontMetrics(main.font()).horizontalAdvance(main.windowTitle()));

    // A box and a wait window go over their parent: they have it as their
    // transient parent, which is all a Wayland compositor is told.
    QtInteraction ui(&main);
    ModalDriver driver;
    QWindow* boxParent = nullptr;
    driver.on<QMessageBox>("box", [&](QMessageBox* box) {
        boxParent = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        box->accept();
    });
    infoBox(ui, "Запрос сформирован, подписан и передан в систему заявок.");
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(boxParent, main.windowHandle());
    ui.beginWait(WaitWindow::KeyGeneration);
    ASSERT_NE(ui.currentWait(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ui.currentWait()));
    EXPECT_EQ(ui.currentWait()->windowHandle()->transientParent(), main.windowHandle());
    ui.endWait();
    main.stopMonitor();
}

}  // namespace
}  // namespace quorvex::gui::test
