// The whole wizard through its real windows, against the reference request
// system and the software token: every modal window is answered the way a
// user would, and every message is checked word for word.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ModalDriver.h"
#include "common/Cancellation.h"
#include "formwin/AbandonDialog.h"
#include "formwin/FormWindow.h"
#include "formwin/SmsCodeDialog.h"
#include "journal/EnrollmentJournal.h"
#include "request/ReviewDialog.h"
#include "support/ReqsysPeer.h"
#include "support/SoftTokenFixture.h"
#include "ui/common/LinkLabel.h"
#include "ui/common/PromptDialog.h"
#include "ui/common/QtInteraction.h"
#include "ui/common/WaitWindow.h"
#include "wizard/ConnectorDeviceSource.h"
#include "wizard/MainWindow.h"
#include "wizard/QtWizardWindows.h"
#include "wizard/WizardController.h"

namespace quorvex::gui::test {
namespace {

using quorvex::test::FaultSpec;
using quorvex::test::MarkerSpec;
using quorvex::test::ReqsysPeer;
using quorvex::test::SoftTokenFixture;

struct Shown {
    MessageKind kind;
    std::string caption;
    std::string text;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << int(shown.kind) << " [" << shown.caption << "] " << shown.text;
}

const std::string kPin = "11223344";
const Shown kWritten{MessageKind::Info, "Внимание", "Сертификат успешно записан на ключевой носитель."};

struct EndToEnd : ::testing::Test {
    ReqsysPeer peer;
    SoftTokenFixture tokens;
    std::string tokenName;
    std::unique_ptr<ConnectorDeviceSource> devices;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QtInteraction> ui;
    std::unique_ptr<QtWizardWindows> windows;
    OperatorState operatorState;
    std::unique_ptr<WizardController> controller;
    std::vector<Shown> messages;
    std::unique_ptr<ModalDriver> driver = std::make_unique<ModalDriver>();
    std::string marker;

    void SetUp() override {
        tokens.uninstall(TokenFamily::JaCarta);
        tokens.uninstall(TokenFamily::Esmart);
    }

    void TearDown() override {
        if (window) window->close();
        controller.reset();
        windows.reset();
        ui.reset();
        window.reset();
        devices.reset();
    }

    std::string makeToken(const std::vector<std::string>& extra = {"--user-pin", kPin}) {
        return tokens.createToken(TokenFamily::Rutoken, extra);
    }

    void openWizard() {
        devices = std::make_unique<ConnectorDeviceSource>();
        devices->load();
        MainWindowSetup setup;
        setup.providerKinds = {3};
        setup.monitorPeriod = std::chrono::milliseconds(100);
        window = std::make_unique<MainWindow>(*devices, setup);
        ui = std::make_unique<QtInteraction>(window.get());
        ui->observer = [this](MessageKind kind, const std::string& caption, const std::string& text) {
            messages.push_back({kind, caption, text});
        };
        windows = std::make_unique<QtWizardWindows>(window.get());
        controller = std::make_unique<WizardController>(*window, *devices, *ui, *windows, operatorState);
        IssueWaitTiming quick;
        quick.total = std::chrono::milliseconds(15000);
        quick.checkInterval = std::chrono::milliseconds(200);
        quick.progressStep = std::chrono::milliseconds(50);
        controller->setIssueWait(quick);
        window->show();
        window->start();
    }

    // With QUORVEX_SCREENSHOT_DIR set (a run under xvfb-run on the xcb
    // platform), the screen is captured as each window is answered.
    static void snapshot(const char* name) {
        QByteArray dir = qgetenv("QUORVEX_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QTest::qWait(300);
        QProcess::execute("import", {"-window", "root", QString::fromUtf8(dir) + "/" + name + ".png"});
    }

    void typeMarker(const std::string& text) { window->markerField()->setText(QString::fromStdString(text)); }

    // The user's answers, in the order the windows come up.
    void review(bool confirm) {
        driver->on<ReviewDialog>(confirm ? "review: Данные верны" : "review: Отмена",
                                 [confirm](ReviewDialog* d) {
                                     snapshot("review-dialog");
                                     d->findChild<QPushButton*>(confirm ? "confirm" : "cancel")->click();
                                 });
    }
    void pin(std::optional<std::string> value) {
        driver->on<PromptDialog>("PIN", [value](PromptDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Ввод ПИН-кода токена");
            if (!value) return d->reject();
            d->field()->setText(QString::fromStdString(*value));
            d->accept();
        });
    }
    // The SMS code: the one the request system last sent for the marker.
    void sms(bool enter = true, std::string code = {}) {
        driver->on<SmsCodeDialog>("SMS", [this, enter, code](SmsCodeDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Запрос СМС-кода");
            if (!enter) return d->reject();
            std::string typed = code;
            if (typed.empty()) typed = peer.latestSmsCode(marker).value_or("");
            QTest::keyClicks(d->codeField(), QString::fromStdString(typed));
            snapshot("sms-dialog");
            d->okButton()->click();
        });
    }
    void formSend() {
        driver->on<FormWindow>(
            "form: Подписать и отправить",
            [](FormWindow* w) {
                snapshot("request-form");
                w->sendButton()->click();
            },
            [](FormWindow* w) { return shownText(w->sendButton()) == "Подписать и отправить"; });
    }
    void formSign() {
        driver->on<FormWindow>(
            "form: Подписать", [](FormWindow* w) { w->sendButton()->click(); },
            [](FormWindow* w) {
                return shownText(w->sendButton()) == "Подписать" && w->sendButton()->isEnabled();
            });
    }
    void formWrite() {
        driver->on<FormWindow>(
            "form: Записать на носитель",
            [](FormWindow* w) {
                snapshot("certificate-form");
                w->writeButton()->click();
            },
            [](FormWindow* w) { return w->writeButton()->isEnabled(); });
    }
    void formAbandon() {
        driver->on<FormWindow>("form: close", [](FormWindow* w) { w->close(); });
        driver->on<AbandonDialog>("Прервать",
                                  [](AbandonDialog* d) { d->findChild<QPushButton*>("abandon")->click(); });
    }
    void box(const char* button) {
        driver->on<QMessageBox>(std::string("box: ") + button, [button](QMessageBox* b) {
            for (auto* candidate : b->buttons())
                if (shownText(candidate) == QString::fromUtf8(button)) return candidate->click();
            ADD_FAILURE() << "no button " << button;
        });
    }

    void press(QPushButton* button) {
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        button->click();  // the command runs to its end; the driver answers its windows
        EXPECT_TRUE(driver->finished()) << "still waiting for: " << driver->pending();
    }

    std::vector<std::string> objectsLabelled(const std::string& label) const {
        std::string out;
        EXPECT_EQ(tokens.tokenctl(TokenFamily::Rutoken, {"objects", "--name", tokenName}, &out), 0);
        std::vector<std::string> classes;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string number, cls, objectLabel;
            std::getline(fields, number, '\t');
            std::getline(fields, cls, '\t');
            std::getline(fields, objectLabel, '\t');
            if (objectLabel == label) classes.push_back(cls);
        }
        return classes;
    }
};

TEST_F(EndToEnd, AutomaticIssueFromMarkerToCertificateOnTheToken) {
    tokenName = makeToken();
    marker = peer.createMarker(MarkerSpec{.autoIssue = true});
    openWizard();
    ASSERT_EQ(window->deviceBox()->count(), 1);
    EXPECT_TRUE(window->deviceBox()->currentText().startsWith("RUTOKEN ECP "));
    typeMarker(marker);
    snapshot("main-window");

    review(true);
    pin(kPin);
    formSend();
    sms();
    pin(kPin);  // the write is proven possible before the certificate form
    formSign();
    sms();
    formWrite();
    box("OK");
    press(window->createButton());

    EXPECT_EQ(messages, std::vector<Shown>{kWritten});
    const std::string container = controller->state().containerName;
    ASSERT_FALSE(container.empty());
    EXPECT_EQ(objectsLabelled(container).size(), 3u);  // key pair and certificate, side by side
    EXPECT_EQ(peer.markerRecord(marker)["st.state"], "retired");
    EXPECT_EQ(window->deviceBox()->count(), 1);  // refreshed, same token selected
    EXPECT_TRUE(window->createButton()->isEnabled());
}

TEST_F(EndToEnd, ManualIssueThenGetCertificateLaterWithTheSameMarker) {
    tokenName = makeToken();
    marker = peer.createMarker();
    openWizard();
    typeMarker(marker);

    review(true);
    pin(kPin);
    formSend();
    sms();
    box("OK");
    press(window->createButton());
    const Shown sent{MessageKind::Info, "Внимание",
                     "Запрос сформирован, подписан и передан в систему заявок.\n"
                     "Ожидайте сообщения о готовности сертификата."};
    EXPECT_EQ(messages, std::vector<Shown>{sent});

    // Before the issue the request system has no certificate for the marker.
    box("OK");
    press(window->getButton());
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].kind, MessageKind::Error);
    EXPECT_EQ(messages[1].text, "Сертификат ещё не выпущен");  // the request system's own words

    // Abandoning the certificate form keeps the marker for another try.
    ASSERT_TRUE(peer.issueCertificate(marker));
    pin(kPin);  // the write is proven possible before the form is shown
    formAbandon();
    press(window->getButton());
    EXPECT_NE(peer.markerRecord(marker)["st.state"], "retired");

    pin(kPin);
    formSign();
    sms();
    formWrite();
    box("OK");
    press(window->getButton());
    EXPECT_EQ(messages.back(), kWritten);
    EXPECT_EQ(objectsLabelled(controller->state().containerName).size(), 3u);
    EXPECT_EQ(peer.markerRecord(marker)["st.state"], "retired");
}

TEST_F(EndToEnd, WrongSmsCodeKeepsTheFormOpenAndCancelledSmsShowsNothing) {
    tokenName = makeToken();
    marker = peer.createMarker();
    openWizard();
    typeMarker(marker);

    review(true);
    pin(kPin);
    formSend();
    sms(false);  // cancelled: nothing shown, the form stays
    formSend();
    sms(true, "000000");
    box("OK");
    formAbandon();  // the keys of the request that was not sent go, in the login that made them: no PIN
    press(window->createButton());
    EXPECT_EQ(messages, (std::vector<Shown>{{MessageKind::Error, "Ошибка", "Неверный СМС-код"}}));
    EXPECT_EQ(peer.markerRecord(marker)["st.state"], "new");
    EXPECT_EQ(controller->state().keysFate, KeyPairFate::Destroyed);
    EXPECT_TRUE(objectsLabelled(controller->state().containerName).empty());
}

TEST_F(EndToEnd, CancellingTheReviewOrThePinMakesNoRequest) {
    tokenName = makeToken();
    marker = peer.createMarker();
    openWizard();
    typeMarker(marker);

    review(false);
    press(window->createButton());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(controller->state().containerName.empty());

    review(true);
    pin(std::nullopt);
    press(window->createButton());
    EXPECT_TRUE(messages.empty());  // a cancelled PIN prompt is the user's choice
    EXPECT_TRUE(objectsLabelled(controller->state().containerName).empty());
    EXPECT_TRUE(peer.requests("/a/set_request").empty());
}

// The request system answers after three seconds: the call runs on a worker,
// so the window's own timer keeps firing and the window keeps repainting.
TEST_F(EndToEnd, DelayedRequestSystemCallLeavesTheWindowTurning) {
    tokenName = makeToken();
    marker = peer.createMarker();
    FaultSpec slow;
    slow.delayMs = 3000;
    peer.setFault("/a/get_subject", slow);
    openWizard();
    typeMarker(marker);

    int ticks = 0;
    QTimer timer(window.get());
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer elapsed;
    bool reviewedOnTheGuiThread = false;
    driver->on<ReviewDialog>("review: Отмена", [&](ReviewDialog* d) {
        reviewedOnTheGuiThread = QThread::currentThread() == qApp->thread();
        d->findChild<QPushButton*>("cancel")->click();
    });
    elapsed.start();
    press(window->createButton());
    timer.stop();

    EXPECT_GE(elapsed.elapsed(), 3000);
    // A frozen window would see one late tick at most.
    EXPECT_GE(ticks, 40) << "in " << elapsed.elapsed() << " ms";
    EXPECT_TRUE(reviewedOnTheGuiThread);
    EXPECT_TRUE(messages.empty());
}

TEST_F(EndToEnd, EmptyMarkerAlgorithmAndCarrierChecks) {
    tokenName = makeToken({"--user-pin", kPin, "--mechanisms", "gost2012-256"});
    openWizard();

    box("OK");
    press(window->createButton());
    EXPECT_EQ(messages.back(), (Shown{MessageKind::Warning, "Внимание", "Введите маркер доступа"}));
    EXPECT_TRUE(window->markerField()->hasFocus() || !window->isActiveWindow());

    marker = peer.createMarker(MarkerSpec{.algorithm = "gost2012-512"});
    typeMarker(marker);
    box("OK");
    press(window->createButton());
    EXPECT_EQ(messages.back(),
              (Shown{MessageKind::Error, "Ошибка",
                     "Алгоритм подписи, указанный в заявке, не поддерживается данным ключевым носителем."}));

    marker = peer.createMarker(MarkerSpec{.tokenType = "SCARD_TYPE_JACARTA_PRO"});
    typeMarker(marker);
    box("Нет");
    press(window->createButton());
    EXPECT_EQ(messages.back(),
              (Shown{MessageKind::WarningQuestion, "Внимание",
                     "Тип ключевого носителя не совпадает с указанным в заявке. Продолжить?"}));
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(EndToEnd, RequestSystemUnreachable) {
    tokenName = makeToken();
    marker = peer.createMarker();
    openWizard();
    typeMarker(marker);
    peer.stop();
    box("OK");
    press(window->createButton());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Error);
    EXPECT_EQ(messages[0].caption, "Ошибка");
    // A stopped server refuses the connection: the reason follows the message.
    EXPECT_TRUE(
        messages[0].text.starts_with("Не удалось получить данные из системы заявок:\n"
                                     "Ошибка соединения с сервером\nПричина: сервер 127.0.0.1:"))
        << messages[0].text;
}

TEST_F(EndToEnd, TokensInsertedAndRemovedWhileTheWindowIsOpen) {
    tokenName = makeToken();
    openWizard();
    ASSERT_EQ(window->deviceBox()->count(), 1);
    const QString first = window->deviceBox()->currentText();

    std::string second = makeToken({"--memory", "4095"});
    QTRY_COMPARE_WITH_TIMEOUT(window->deviceBox()->count(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(window->deviceBox()->currentText() != first, 5000);
    // The new token is full: no new key, but a certificate may still be fetched.
    EXPECT_EQ(window->panelLine(4)->text(), "Недостаточно памяти");
    EXPECT_FALSE(window->createButton()->isEnabled());
    EXPECT_TRUE(window->getButton()->isEnabled());

    tokens.remove(TokenFamily::Rutoken, second);
    QTRY_COMPARE_WITH_TIMEOUT(window->deviceBox()->count(), 1, 5000);
    EXPECT_EQ(window->deviceBox()->currentText(), first);
    EXPECT_EQ(window->panelLine(4)->text(), "Состояние: ОК");

    tokens.remove(TokenFamily::Rutoken, tokenName);
    QTRY_COMPARE_WITH_TIMEOUT(window->deviceBox()->count(), 0, 5000);
    EXPECT_EQ(window->panelLine(4)->text(), "Вставьте ключевой носитель");
    EXPECT_FALSE(window->getButton()->isEnabled());
    EXPECT_FALSE(window->markerField()->isEnabled());
}

TEST_F(EndToEnd, SelectingATokenWithAnUnfinishedEnrollmentOffersItsCertificate) {
    const auto state =
        std::filesystem::temp_directory_path() / ("quorvex-gui-journal-" + std::to_string(::getpid()));
    std::filesystem::remove_all(state);
    EnrollmentJournal journal(state);
    tokenName = makeToken();
    marker = peer.createMarker();
    openWizard();
    controller->setJournal(&journal);
    typeMarker(marker);
    review(true);
    pin(kPin);
    formSend();
    sms();
    box("OK");
    press(window->createButton());
    auto record = journal.unfinishedFor(marker);
    ASSERT_TRUE(record && record->requestSent());
    ASSERT_TRUE(peer.issueCertificate(marker));

    // The wizard opened again later, nothing typed: selecting the token offers the certificate.
    TearDown();
    messages.clear();
    openWizard();
    controller->setJournal(&journal);
    const std::string name = window->deviceBox()->currentText().toStdString();
    box("Да");
    pin(kPin);
    formSign();
    sms();
    formWrite();
    box("OK");
    EXPECT_TRUE(QTest::qWaitFor([&] { return driver->finished(); }, 60000)) << driver->pending();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(
        messages[0],
        (Shown{MessageKind::Question, "Внимание",
               "Для ключевого носителя " + name + " есть незавершенная заявка " + *record->requestNumber +
                   ": запрос передан в систему заявок, сертификат еще не записан.\nПолучить сертификат?"}));
    EXPECT_EQ(messages[1], kWritten);
    EXPECT_EQ(window->marker().toStdString(), marker);
    EXPECT_EQ(objectsLabelled(*record->container).size(), 3u);
    EXPECT_TRUE(journal.awaitingCertificate(*record->tokenSerial).empty());

    // Finished: selecting the token again asks nothing.
    window->refreshDeviceList(std::nullopt, -1);
    QTest::qWait(200);
    EXPECT_EQ(messages.size(), 2u);
    std::filesystem::remove_all(state);
}

// The device list stays live while a command has its windows open; the
// command keeps the token it started with and, when that token goes away,
// ends with the token's error and sends nothing.
TEST_F(EndToEnd, TokenListStaysLiveDuringACommandThatKeepsItsToken) {
    tokenName = makeToken();
    marker = peer.createMarker();
    openWizard();
    typeMarker(marker);
    std::string second;
    int listedWithSecond = 0, listedAfterRemoval = -1;
    driver->on<ReviewDialog>("review: token removed, Данные верны", [&](ReviewDialog* d) {
        second = makeToken();
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceBox()->count(), 2, 5000);
        listedWithSecond = window->deviceBox()->count();
        tokens.remove(TokenFamily::Rutoken, tokenName);
        QTRY_COMPARE_WITH_TIMEOUT(window->deviceBox()->count(), 1, 5000);
        listedAfterRemoval = window->deviceBox()->count();
        d->findChild<QPushButton*>("confirm")->click();
    });
    box("OK");
    press(window->createButton());

    EXPECT_EQ(listedWithSecond, 2);
    EXPECT_EQ(listedAfterRemoval, 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Ошибка");
    EXPECT_TRUE(peer.requests("/a/set_request").empty());
    // The second token was never touched: the list shows it, and it stays usable.
    EXPECT_EQ(window->deviceBox()->count(), 1);
    EXPECT_TRUE(window->createButton()->isEnabled());
}

}  // namespace
}  // namespace quorvex::gui::test

namespace quorvex::gui::test {
namespace {

// A request-system call of three seconds: after about half a second a wait
// window says what is going on and its bar moves, while the commands and the
// marker take no input. Closing the window meanwhile asks first; "Нет" goes
// on, "Да" breaks the command off with no window after it.
TEST_F(EndToEnd, ASlowCallShowsItsStepAndClosingAsksWhetherToBreakOff) {
    tokenName = makeToken();
    marker = peer.createMarker();
    FaultSpec slow;
    slow.delayMs = 3000;
    peer.setFault("/a/get_subject", slow);
    openWizard();
    typeMarker(marker);

    QString stepShown;
    bool barMoves = false, inputOff = true, closedOnce = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!window->commandRunning()) return;
        inputOff = inputOff && !window->createButton()->isEnabled() && !window->getButton()->isEnabled() &&
                   !window->markerField()->isEnabled() && !window->printButton()->isEnabled();
        WaitWindowWidget* busy = ui->busyWindow();
        if (!busy || !busy->isVisible()) return;
        stepShown = busy->firstLine();
        barMoves = busy->bar() && busy->bar()->minimum() == 0 && busy->bar()->maximum() == 0;
        if (!closedOnce) {
            closedOnce = true;
            window->close();  // the user closes the window in the middle of the call
        }
    });
    watch.start();

    box("Нет");
    review(false);
    press(window->createButton());
    EXPECT_EQ(stepShown, "Получение данных запроса из системы заявок.");
    EXPECT_TRUE(barMoves);
    EXPECT_TRUE(inputOff);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->createButton()->isEnabled());
    EXPECT_TRUE(window->markerField()->isEnabled());
    EXPECT_EQ(messages,
              (std::vector<Shown>{{MessageKind::Question, "Внимание", "Прервать текущую операцию?"}}));

    // Once more, and this time "Да" with a server that would keep the call for
    // a minute: the call is abandoned at once, no review dialog, no box, the
    // window gone.
    slow.delayMs = 60000;
    peer.setFault("/a/get_subject", slow);
    messages.clear();
    closedOnce = false;
    box("Да");
    int windowsAfterQuit = 0;
    QTimer stray;
    stray.setInterval(20);
    QObject::connect(&stray, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && ui->abandoned()) {
            ++windowsAfterQuit;
            modal->close();
        }
    });
    stray.start();
    const auto pressed = std::chrono::steady_clock::now();
    press(window->createButton());
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(30));
    EXPECT_EQ(windowsAfterQuit, 0);
    EXPECT_TRUE(ui->abandoned());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(messages,
              (std::vector<Shown>{{MessageKind::Question, "Внимание", "Прервать текущую операцию?"}}));
    EXPECT_TRUE(peer.requests("/a/set_request").empty());
    EXPECT_TRUE(controller->state().containerName.empty());
}

// SIGTERM in the middle of a call: the signal watcher's thread only records
// it; the window then goes the way "Да" to closing takes it, unasked: the
// call is cut, nothing more is shown, the command ends on its cancel path.
TEST_F(EndToEnd, ATerminationSignalDuringACallEndsTheCommandThroughItsCancelPath) {
    tokenName = makeToken();
    marker = peer.createMarker();
    FaultSpec slow;
    slow.delayMs = 60000;
    peer.setFault("/a/get_subject", slow);
    openWizard();
    typeMarker(marker);

    std::thread watcher;
    int windowsAfterSignal = 0;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && ui->abandoned()) {
            ++windowsAfterSignal;
            modal->close();
        }
        WaitWindowWidget* busy = ui->busyWindow();
        if (watcher.joinable() || !window->commandRunning() || !busy || !busy->isVisible()) return;
        watcher = std::thread([] { cancellation::request(SIGTERM); });
    });
    watch.start();
    const auto pressed = std::chrono::steady_clock::now();
    press(window->createButton());
    if (watcher.joinable()) watcher.join();
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(30));
    QTest::qWait(100);  // the window's own close, queued after the command's end
    EXPECT_TRUE(cancellation::requested());
    EXPECT_EQ(cancellation::signal(), SIGTERM);
    EXPECT_TRUE(ui->abandoned());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(windowsAfterSignal, 0);
    EXPECT_TRUE(messages.empty()) << messages.size();
    EXPECT_TRUE(controller->state().containerName.empty()) << "no keys made";
    EXPECT_TRUE(peer.requests("/a/set_request").empty());
}

// SIGTERM while the SMS code is awaited: the dialogs go as rejected, the
// keys of the request never sent go in the same login, and the journal
// records the break-off, not a form the user chose not to sign.
TEST_F(EndToEnd, ATerminationSignalAtTheSmsDialogRemovesTheUnsentKeysAndRecordsTheBreakOff) {
    const auto state =
        std::filesystem::temp_directory_path() / ("quorvex-gui-signal-" + std::to_string(::getpid()));
    std::filesystem::remove_all(state);
    EnrollmentJournal journal(state);
    tokenName = makeToken();
    marker = peer.createMarker();
    openWizard();
    controller->setJournal(&journal);
    typeMarker(marker);

    std::thread watcher;
    review(true);
    pin(kPin);
    formSend();
    driver->on<SmsCodeDialog>("SMS: signal", [&](SmsCodeDialog*) {
        watcher = std::thread([] { cancellation::request(SIGTERM); });
    });
    press(window->createButton());
    if (watcher.joinable()) watcher.join();
    QTest::qWait(100);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(messages.empty()) << messages.size();
    EXPECT_FALSE(controller->state().containerName.empty());
    EXPECT_TRUE(objectsLabelled(controller->state().containerName).empty());
    EXPECT_TRUE(peer.requests("/a/set_request").empty());
    const auto records = journal.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].holdsUnsentKeys());
    EXPECT_EQ(records[0].lastStep().failureText.value_or(""), "Операция прервана.");
    std::filesystem::remove_all(state);
}

// After a code the request system refused, the SMS dialog comes back saying
// so, with the countdown of the code that was sent, not a fresh one.
TEST_F(EndToEnd, TheSmsDialogAfterARefusedCodeKeepsItsCountdown) {
    tokenName = makeToken();
    marker = peer.createMarker();
    openWizard();
    typeMarker(marker);

    std::chrono::steady_clock::time_point firstStarted{}, secondStarted{};
    QString firstLine, secondLine;
    review(true);
    pin(kPin);
    formSend();
    driver->on<SmsCodeDialog>("SMS: wrong code", [&](SmsCodeDialog* d) {
        firstStarted = d->countdownStarted();
        firstLine = d->firstLine();
        QTest::keyClicks(d->codeField(), QStringLiteral("000000"));
        d->okButton()->click();
    });
    box("OK");
    formSend();
    driver->on<SmsCodeDialog>("SMS: right code", [&](SmsCodeDialog* d) {
        secondStarted = d->countdownStarted();
        secondLine = d->firstLine();
        QTest::keyClicks(d->codeField(), QString::fromStdString(peer.latestSmsCode(marker).value_or("")));
        d->okButton()->click();
    });
    box("OK");
    press(window->createButton());
    EXPECT_EQ(firstLine, "На указанный в заявке номер телефона выслано сообщение.");
    EXPECT_EQ(secondLine, "Введенный СМС-код не принят. Новое сообщение не высылалось.");
    EXPECT_EQ(secondStarted, firstStarted);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Неверный СМС-код");
    EXPECT_EQ(peer.requests("/a/set_request").size(), 2u);
}

// The whole enrollment with the keyboard alone, typed into the X server by
// xdotool (no mouse event, no call into the widgets): the marker, Tab and
// Enter to each command, the review, the PIN, the forms, the SMS codes and
// the boxes. Runs under Xvfb through CTest; skipped elsewhere.
TEST_F(EndToEnd, KeyboardOnlyEnrollmentDrivenByXdotool) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X display and xdotool (run through CTest)";
    tokenName = makeToken();
    marker = peer.createMarker();
    openWizard();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    auto xdo = [](QStringList args) { ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0); };
    auto key = [&](const char* name) { xdo({QStringLiteral("key"), QString::fromLatin1(name)}); };
    auto type = [&](QLineEdit* field, const std::string& text) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 10000));
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"),
             QString::fromStdString(text)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QString::fromStdString(text); }, 10000));
    };
    // Tab until the widget has the focus: the order is the window's own.
    auto tabTo = [&](QWidget* target) {
        for (int i = 0; i < 12 && !target->hasFocus(); ++i) {
            QWidget* before = QApplication::focusWidget();
            key("Tab");
            static_cast<void>(QTest::qWaitFor([&] { return QApplication::focusWidget() != before; }, 5000));
        }
        ASSERT_TRUE(target->hasFocus()) << target->objectName().toStdString();
    };
    auto activeIs = [](QWidget* w) { return QApplication::activeWindow() == w; };

    driver->on<ReviewDialog>("review", [&](ReviewDialog* d) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeIs(d); }, 10000));
        tabTo(d->findChild<QPushButton*>("confirm"));
        key("Return");
    });
    auto pinByKeys = [&] {
        driver->on<PromptDialog>("PIN", [&](PromptDialog* d) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return activeIs(d); }, 10000));
            type(d->field(), kPin);
            key("Return");
        });
    };
    auto smsByKeys = [&] {
        driver->on<SmsCodeDialog>("SMS", [&](SmsCodeDialog* d) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return activeIs(d); }, 10000));
            type(d->codeField(), peer.latestSmsCode(marker).value_or(""));
            key("Return");
        });
    };
    auto boxByKeys = [&] {
        driver->on<QMessageBox>("box", [&](QMessageBox* b) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return activeIs(b); }, 10000));
            key("Return");
        });
    };
    pinByKeys();
    driver->on<FormWindow>("request form", [&](FormWindow* w) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeIs(w); }, 10000));
        tabTo(w->sendButton());
        key("Return");
    });
    smsByKeys();
    boxByKeys();

    type(window->markerField(), marker);
    tabTo(window->createButton());
    key("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver->finished() && !window->commandRunning(); }, 120000))
        << "waiting for " << driver->pending();
    EXPECT_EQ(peer.requests("/a/set_request").size(), 1u);

    // The certificate, later, with the same marker.
    ASSERT_TRUE(peer.issueCertificate(marker));
    pinByKeys();  // the write is proven possible before the form is shown
    driver->on<FormWindow>("certificate form: sign", [&](FormWindow* w) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return activeIs(w); }, 10000));
        tabTo(w->sendButton());
        key("Return");
    });
    smsByKeys();
    driver->on<FormWindow>(
        "certificate form: write",
        [&](FormWindow* w) {
            // The SMS dialog closed: Xvfb has no window manager to hand the
            // focus back to the form.
            w->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return activeIs(w); }, 10000));
            tabTo(w->writeButton());
            key("Return");
        },
        [](FormWindow* w) { return w->writeButton()->isEnabled() && !w->sendButton()->isEnabled(); });
    boxByKeys();
    // Xvfb has no window manager to hand the focus back once the box closed.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeIs(window.get()); }, 10000));
    tabTo(window->getButton());
    key("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver->finished() && !window->commandRunning(); }, 120000))
        << "waiting for " << driver->pending();
    EXPECT_EQ(objectsLabelled(controller->state().containerName).size(), 3u);
    EXPECT_EQ(peer.markerRecord(marker)["st.state"], "retired");
}

}  // namespace
}  // namespace quorvex::gui::test
