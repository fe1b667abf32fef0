/*
 * Tests for the SMS code dialog, the request review dialog, the message boxes, the PIN prompt and
 * the wait windows, each driven from its own test. Modal windows are answered by handlers
 * registered on a ModalDriver before the call that opens them, and each test checks finished() to
 * be sure every handler ran. ScriptedInteraction stands in for the user where a dialog only needs
 * somewhere to report messages, and records them so the test can read them back. QtInteraction
 * tests instead show real QMessageBox windows and read their titles, icons and buttons.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>

#include "ModalDriver.h"
#include "formwin/SmsCodeDialog.h"
#include "request/ReviewDialog.h"
#include "support/ScriptedInteraction.h"
#include "ui/common/CellControl.h"
#include "ui/common/GuiThread.h"
#include "ui/common/QtInteraction.h"
#include "ui/common/WaitWindow.h"

namespace quorvex::gui::test {
namespace {

using quorvex::test::ScriptedInteraction;
using namespace std::chrono_literals;

// A steady clock moved by hand. function() hands the dialog a lambda holding this, so the
// FakeClock must outlive any dialog given it.
struct FakeClock {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000s);
    SmsCodeDialog::Clock function() {
        return [this] { return now; };
    }
};

TEST(SmsCodeDialog, CountsDownOnTheSteadyClockAndThenOffersAResend) {
    ScriptedInteraction ui;
    FakeClock clock;
    int resends = 0;
    bool resendSucceeds = false;
    SmsCodeDialog dialog(
        [&] {
            ++resends;
            return resendSucceeds;
        },
        ui, nullptr, clock.function());
    EXPECT_EQ(dialog.windowTitle(), "Запрос СМС-кода");
    // The countdown starts at 120 with the button disabled, before any tick.
    EXPECT_EQ(shownText(dialog.resendButton()), "Запросить СМС-код повторно - 120");
    EXPECT_FALSE(dialog.resendButton()->isEnabled());

    clock.now += 1500ms;
    // After 1.5 s the label shows 119 rather than 118, so the half second is not yet counted.
    dialog.tick();
    EXPECT_EQ(shownText(dialog.resendButton()), "Запросить СМС-код повторно - 119");
    clock.now += 119s;
    // Now 1.5 + 119 = 120.5 s have passed, past the 120 s count, so the number goes and the button
    // is enabled again.
    dialog.tick();
    EXPECT_EQ(shownText(dialog.resendButton()), "Запросить СМС-код повторно");
    EXPECT_TRUE(dialog.resendButton()->isEnabled());

    // A refused resend leaves the button ready; an accepted one restarts the count.
    dialog.resendButton()->click();
    // resendSucceeds is still false here, so this click is the refused case.
    EXPECT_EQ(resends, 1);
    EXPECT_TRUE(dialog.resendButton()->isEnabled());
    resendSucceeds = true;
    dialog.resendButton()->click();
    EXPECT_EQ(resends, 2);
    EXPECT_EQ(shownText(dialog.resendButton()), "Запросить СМС-код повторно - 120");
    EXPECT_FALSE(dialog.resendButton()->isEnabled());
}

TEST(SmsCodeDialog, TakesOnlySixDigits) {
    ScriptedInteraction ui;
    // The resend callback is empty; this test never clicks resend.
    SmsCodeDialog dialog({}, ui, nullptr);
    // Letters are dropped as typed: "12a34b5" leaves "12345".
    QTest::keyClicks(dialog.codeField(), "12a34b5");
    EXPECT_EQ(dialog.codeField()->text(), "12345");
    // Five digits are too few: OK reports a warning through the interaction and does not accept
    // the dialog.
    dialog.okButton()->click();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(ui.messages[0].caption, "Внимание");
    EXPECT_EQ(ui.messages[0].text, "Введите СМС-код (6 цифр)");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    QTest::keyClicks(dialog.codeField(), "67");
    // "12345" plus "67" would be seven digits; only the first six are kept, giving "123456".
    EXPECT_EQ(dialog.code(), "123456");
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(SmsCodeDialog, ClosingDuringTheCountdownIsImmediate) {
    ScriptedInteraction ui;
    ModalDriver driver;
    driver.on<SmsCodeDialog>("cancel", [](SmsCodeDialog* d) { d->reject(); });
    // The dialog lives inside the block, so the measured time covers exec() and destruction, and
    // the running countdown must hold up neither.
    auto started = std::chrono::steady_clock::now();
    {
        SmsCodeDialog dialog({}, ui, nullptr);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(driver.finished());
}

RequestReview sampleReview() {
    // Two entries share an OID and one value is empty, to show how repeats and empty values land
    // in the table.
    RequestReview review = makeRequestReview("REQ-5", 2, "КЭП ЮЛ", true, 1,
                                             {{"2.5.4.3", "ООО Ромашка"},
                                              {"2.5.4.11", "Отдел 1"},
                                              {"2.5.4.11", "Отдел 2"},
                                              {"1.2.643.100.3", "12345678901"},
                                              {"1.2.643.3.131.1.1", ""}});
    review.keyCarrier = "RUTOKEN ECP 0169552957";
    review.keyExport = "ЗАПРЕЩЕН";
    review.cryptoProvider = "Аппаратный";
    return review;
}

TEST(ReviewDialog, ShowsTheTextsAndTheParameterTable) {
    ReviewDialog dialog(sampleReview(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Данные запроса пользователя");
    // The number and the second argument are joined as "REQ-5 / 2".
    EXPECT_EQ(dialog.labelText("requestNumber"), "REQ-5 / 2");
    EXPECT_EQ(dialog.labelText("signatureType"), "КЭП ЮЛ");
    EXPECT_EQ(dialog.labelText("keyCarrier"), "RUTOKEN ECP 0169552957");
    EXPECT_EQ(dialog.labelText("keyExport"), "ЗАПРЕЩЕН");
    EXPECT_EQ(dialog.labelText("cryptoProvider"), "Аппаратный");
    EXPECT_EQ(dialog.labelText("gostVariant"), "2012-256");
    QTableWidget* table = dialog.table();
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Параметр");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Значение");
    EXPECT_EQ(table->columnWidth(0), 160);
    // Five entries give four rows: only the first of the two same-OID entries gets a row ("Отдел
    // 1" in row 1). The empty value lands in row 2 and the 11-digit one in row 3, so rows are not
    // in the order given.
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(1, 0)->text(), "Подразделение");
    EXPECT_EQ(table->item(1, 1)->text(), "Отдел 1");
    EXPECT_EQ(table->item(2, 0)->text(), "ИНН");
    EXPECT_EQ(table->item(3, 0)->text(), "СНИЛС");
}

TEST(ReviewDialog, ARowClickShowsTheValueInBoxesAndAClickClosesThem) {
    ReviewDialog dialog(sampleReview(), nullptr);
    dialog.show();
    ModalDriver driver;
    int boxes = 0, side = 0;
    QSize popupSize;
    QImage drawn;
    driver.on<CellPopup>("cells", [&](CellPopup* popup) {
        boxes = popup->cells()->cellCount();
        side = popup->cells()->side();
        popupSize = popup->size();
        drawn = popup->cells()->grab().toImage();
        // The click inside the popup closes it, which lets the row click below return and
        // driver.finished() hold.
        QTest::mouseClick(popup->cells(), Qt::LeftButton, {}, QPoint(5, 5));
    });
    QTableWidget* table = dialog.table();
    QRect cell = table->visualItemRect(table->item(3, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(driver.finished());
    // One box per character of "12345678901".
    EXPECT_EQ(boxes, 11);
    EXPECT_GT(side, 6);
    // Neighbours share a border line; the last box and the bottom edge have theirs.
    EXPECT_EQ(popupSize, QSize(11 * (side - 1) + 1, side));
    ASSERT_EQ(drawn.size(), popupSize);
    for (int y : {0, side / 2, side - 1})
        EXPECT_EQ(drawn.pixelColor(drawn.width() - 1, y), QColor(Qt::black)) << "right border, y " << y;
    for (int x : {0, drawn.width() / 2, drawn.width() - 1})
        EXPECT_EQ(drawn.pixelColor(x, side - 1), QColor(Qt::black)) << "bottom border, x " << x;

    // An empty value (and empty space) opens nothing.
    dialog.showRowValue(2);
    // With four rows, a point 3 pixels above the viewport's bottom is below every row.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(5, table->viewport()->height() - 3));
    // done still holding one entry shows no second window came up.
    EXPECT_EQ(driver.done.size(), 1u);
}

TEST(ReviewDialog, ConfirmAndCancel) {
    // Each button gets a fresh dialog and driver, since exec() ends the dialog either way.
    for (const char* button : {"confirm", "cancel"}) {
        ReviewDialog dialog(sampleReview(), nullptr);
        ModalDriver driver;
        driver.on<ReviewDialog>(button,
                                [button](ReviewDialog* d) { d->findChild<QPushButton*>(button)->click(); });
        int result = dialog.exec();
        EXPECT_EQ(result, std::string(button) == "confirm" ? QDialog::Accepted : QDialog::Rejected);
        // The confirm button's text is checked after both outcomes.
        EXPECT_EQ(shownText(dialog.findChild<QPushButton*>("confirm")), "Данные верны");
    }
}

TEST(QtInteraction, MessageBoxesHaveTheSystemsCaptionsIconsAndRussianButtons) {
    QtInteraction ui;
    std::vector<std::string> seen;
    ui.observer = [&](MessageKind, const std::string&, const std::string& text) { seen.push_back(text); };
    struct Box {
        QString title, text;
        QMessageBox::Icon icon;
        QStringList buttons;
    };
    std::vector<Box> boxes;
    ModalDriver driver;
    // The press text is both the handler's name and the button clicked; boxes are taken by
    // reference so each answered box is appended in turn.
    auto record = [&](const char* press) {
        driver.on<QMessageBox>(press, [&boxes, press](QMessageBox* box) {
            Box b{box->windowTitle(), box->text(), box->icon(), {}};
            for (auto* button : box->buttons()) b.buttons << shownText(button);
            boxes.push_back(b);
            for (auto* button : box->buttons())
                if (shownText(button) == QString::fromUtf8(press)) button->click();
        });
    };
    // Seven handlers, one per call below and in the same order: three single-button boxes, then
    // Да, Нет, Да, Нет for the four questions.
    record("OK");
    record("OK");
    record("OK");
    record("Да");
    record("Нет");
    record("Да");
    record("Нет");
    errorBox(ui, "Ошибка соединения");
    infoBox(ui, "Запрос сформирован");
    warningBox(ui, "Введите маркер доступа");
    // Да answers true and Нет false, which is how each questionBox result is checked.
    EXPECT_TRUE(questionBox(ui, "Продолжить?"));
    EXPECT_FALSE(questionBox(ui, "Продолжить?"));
    EXPECT_TRUE(errorQuestionBox(ui, "Провести диагностику?"));
    EXPECT_FALSE(warningQuestionBox(ui, "Продолжить?"));
    ASSERT_EQ(boxes.size(), 7u);
    EXPECT_EQ(boxes[0].title, "Ошибка");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].buttons, QStringList{"OK"});
    EXPECT_EQ(boxes[1].title, "Внимание");
    EXPECT_EQ(boxes[1].icon, QMessageBox::Information);
    EXPECT_EQ(boxes[2].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[2].text, "Введите маркер доступа");
    EXPECT_EQ(boxes[3].icon, QMessageBox::Question);
    EXPECT_EQ(boxes[3].buttons, (QStringList{"Да", "Нет"}));
    // Box 5 is the errorQuestionBox and box 6 the warningQuestionBox; box 4 is the second plain
    // question.
    EXPECT_EQ(boxes[5].title, "Ошибка");
    EXPECT_EQ(boxes[5].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[5].buttons, (QStringList{"Да", "Нет"}));
    EXPECT_EQ(boxes[6].title, "Внимание");
    EXPECT_EQ(boxes[6].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[6].buttons, (QStringList{"Да", "Нет"}));
    // The observer sees all seven texts, one per box, questions included.
    EXPECT_EQ(seen.size(), 7u);
}

// Asked from a worker, a box still opens on the GUI thread, owned by the
// window, and the worker gets the button pressed.
TEST(QtInteraction, CallsFromAWorkerAreCarriedOutOnTheGuiThread) {
    QWidget owner;
    // The owner is shown so a box opened on its behalf has a visible parent to sit on.
    owner.show();
    QtInteraction ui(&owner);
    ModalDriver driver;
    bool boxOnGuiThread = false;
    QWidget* boxOwner = nullptr;
    driver.on<QMessageBox>("Да", [&](QMessageBox* box) {
        boxOnGuiThread = QThread::currentThread() == qApp->thread();
        boxOwner = box->parentWidget();
        for (auto* button : box->buttons())
            if (shownText(button) == "Да") button->click();
    });
    bool answer = false;
    bool workedOffGuiThread = false;
    runOffGuiThread([&] {
        workedOffGuiThread = QThread::currentThread() != qApp->thread();
        // The wait window is opened and advanced from the worker too; its scope ends before the
        // lambda returns, leaving no current wait.
        WaitScope wait(ui, WaitWindow::KeyGeneration);
        wait.advance(10);
        answer = questionBox(ui, "Продолжить?");
    });
    EXPECT_TRUE(workedOffGuiThread);
    EXPECT_TRUE(boxOnGuiThread);
    EXPECT_EQ(boxOwner, &owner);
    EXPECT_TRUE(answer);
    EXPECT_EQ(ui.currentWait(), nullptr);
    EXPECT_THROW(runOffGuiThread([] { throw std::runtime_error("worker"); }), std::runtime_error);
}

TEST(QtInteraction, PinPromptAndWaitWindows) {
    QtInteraction ui;
    ModalDriver driver;
    QString prompt;
    driver.on<QDialog>("pin", [&](QDialog* d) {
        // The label's text is read without '&' so a mnemonic marker does not spoil the comparison.
        prompt = d->findChild<QLabel*>()->text().remove(QLatin1Char('&'));
        QTest::keyClicks(d->findChild<QLineEdit*>("secret"), "12345678");
        d->accept();
    });
    // The second argument is the prompt text shown in the dialog's label.
    auto pin = ui.askPin("Ввод ПИН-кода токена", "Неверный ПИН-код. Попыток: 2");
    ASSERT_TRUE(pin);
    EXPECT_EQ(*pin, "12345678");
    EXPECT_EQ(prompt, "Неверный ПИН-код. Попыток: 2");

    {
        WaitScope wait(ui, WaitWindow::KeyGeneration);
        ASSERT_NE(ui.currentWait(), nullptr);
        EXPECT_TRUE(ui.currentWait()->isVisible());
        EXPECT_EQ(ui.currentWait()->firstLine(), "Производится генерация ключей.");
        // 10 + 50 + 20 + 20 = 100, the full bar.
        for (int step : {10, 50, 20, 20}) wait.advance(step);
        EXPECT_EQ(ui.currentWait()->position(), 100);
        ui.currentWait()->hide();
        wait.advance(10);  // a hidden window is not advanced
        EXPECT_EQ(ui.currentWait()->position(), 100);
    }
    // Leaving the WaitScope closes its window and clears the current wait.
    EXPECT_EQ(ui.currentWait(), nullptr);
    WaitWindowWidget issue(WaitWindow::Issue, nullptr);
    issue.present();
    // Added up without going round, 150 steps of 1 would reach 150.
    for (int i = 0; i < 150; ++i) issue.advance(1);
    EXPECT_LE(issue.position(), 100);  // the issue bar goes round
}

}  // namespace
}  // namespace quorvex::gui::test
