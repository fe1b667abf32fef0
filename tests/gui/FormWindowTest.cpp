/*
 * Drives FormWindow in its request, certificate and view-only modes against one windows-1251 HTML
 * form that SetUp writes to a temporary directory. CountingActions stands in for the signing back
 * end, counting calls and returning whatever result the test sets. ModalDriver answers the modal
 * dialogs the window opens, such as the abandon confirmation and the print dialog. The tests check
 * titles, button texts and enabled states, layout on resize, when a close is accepted or rejected,
 * printing to PDF and the Ctrl+P shortcut.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "ModalDriver.h"
#include "formwin/AbandonDialog.h"
#include "formwin/FormWindow.h"
#include "xml/TextConversions.h"

namespace quorvex::gui::test {
namespace {

struct CountingActions : FormActions {
    int sends = 0, signs = 0;
    bool sendSucceeds = false, signSucceeds = false;
    // The comma operator counts the call and then returns the flag, so both actions fail until a
    // test sets their flag.
    bool signAndSend() override { return ++sends, sendSucceeds; }
    bool signForm() override { return ++signs, signSucceeds; }
};

struct FormWindowFixture : ::testing::Test {
    QTemporaryDir dir;
    QString path;
    CountingActions actions;

    void SetUp() override {
        path = dir.filePath("form.html");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The form is stored in windows-1251 with a matching meta charset, so the Cyrillic text
        // only reads correctly if the window decodes it.
        std::string html = utf8ToCp1251(
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=windows-1251\"></head>"
            "<body><h1>Заявление на изготовление сертификата</h1><p>Владелец: Иванов Иван "
            "Иванович</p></body></html>");
        file.write(html.data(), qint64(html.size()));
    }

    // Closes the window through its close box and answers the confirmation.
    void closeAnswering(FormWindow& window, const char* button, QString* sentence = nullptr) {
        // The handler is registered before close() so it is ready when the confirmation appears.
        // The sentence is read before the button is clicked, and QTRY waits up to 2 s for the
        // driver to finish.
        ModalDriver driver;
        driver.on<AbandonDialog>(button, [=](AbandonDialog* d) {
            if (sentence) *sentence = d->sentence();
            d->findChild<QPushButton*>(button)->click();
        });
        window.close();
        QTRY_VERIFY_WITH_TIMEOUT(driver.finished(), 2000);
    }
};

TEST_F(FormWindowFixture, RequestModeShowsTheDecodedFormAndKeepsItsLayoutOnResize) {
    FormWindow window(path, {FormMode::Request}, actions, nullptr);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Информация о запросе на сертификат");
    EXPECT_TRUE(window.browser()->toPlainText().contains("Владелец: Иванов Иван Иванович"));
    EXPECT_EQ(shownText(window.sendButton()), "Подписать и отправить");
    EXPECT_FALSE(window.writeButton()->isVisible());
    // The buttons keep to the top right, the form fills the rest below them.
    auto keepsItsLayout = [&] {
        QRect send = window.sendButton()->geometry(), print = window.printButton()->geometry();
        // The layout has a 12 px right margin and the buttons at y 11. The browser spans the full
        // width from 12 px below the print button: with a print bottom of 40, it starts at y 52
        // and is height minus 52 tall.
        EXPECT_EQ(print.right(), window.width() - 12);
        EXPECT_LT(send.right(), print.left());
        EXPECT_EQ(send.top(), 11);
        EXPECT_EQ(window.browser()->geometry(),
                  QRect(0, print.bottom() + 12, window.width(), window.height() - print.bottom() - 12));
    };
    keepsItsLayout();
    window.resize(window.width() + 100, window.height());
    keepsItsLayout();
    // It cannot be made so narrow that the buttons overlap or are cut.
    window.resize(100, window.height());
    EXPECT_GE(window.width(), window.minimumWidth());
    EXPECT_GE(window.sendButton()->width(), window.sendButton()->sizeHint().width());
    EXPECT_LT(window.sendButton()->geometry().right(), window.printButton()->x());
}

TEST_F(FormWindowFixture, RequestModeClosesOnlyAfterASuccessfulSendOrAConfirmedAbandon) {
    FormWindow window(path, {FormMode::Request}, actions, nullptr);
    window.show();
    // sendSucceeds is still false, so the send is counted but the window stays open.
    window.sendButton()->click();
    EXPECT_EQ(actions.sends, 1);
    EXPECT_TRUE(window.isVisible());

    QString sentence;
    closeAnswering(window, "stay", &sentence);
    EXPECT_EQ(sentence, "Документ не был подписан и отправлен.");
    EXPECT_TRUE(window.isVisible());
    closeAnswering(window, "abandon");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);

    // actions is shared, so this click takes the send count to 2. A successful send accepts the
    // window without asking anything.
    FormWindow second(path, {FormMode::Request}, actions, nullptr);
    second.show();
    actions.sendSucceeds = true;
    second.sendButton()->click();
    EXPECT_EQ(second.result(), QDialog::Accepted);
}

TEST_F(FormWindowFixture, CertificateModeWritesOnlyOnceSigned) {
    FormWindow window(path, {FormMode::Certificate}, actions, nullptr);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Информация о сертификате");
    EXPECT_EQ(shownText(window.sendButton()), "Подписать");
    EXPECT_EQ(shownText(window.writeButton()), "Записать на носитель");
    // "Записать на носитель", "Подписать", "Распечатать" from left to right, at the top right.
    EXPECT_LT(window.writeButton()->geometry().right(), window.sendButton()->x());
    EXPECT_LT(window.sendButton()->geometry().right(), window.printButton()->x());
    EXPECT_EQ(window.printButton()->geometry().right(), window.width() - 12);
    EXPECT_FALSE(window.writeButton()->isEnabled());
    EXPECT_FALSE(window.printButton()->isEnabled());

    // A refused signature leaves Sign enabled so it can be retried, and Write stays off.
    window.sendButton()->click();  // signing refused
    EXPECT_TRUE(window.sendButton()->isEnabled());
    EXPECT_FALSE(window.writeButton()->isEnabled());
    actions.signSucceeds = true;
    window.sendButton()->click();
    EXPECT_EQ(actions.signs, 2);
    EXPECT_FALSE(window.sendButton()->isEnabled());
    EXPECT_TRUE(window.writeButton()->isEnabled());
    EXPECT_TRUE(window.printButton()->isEnabled());
    // Writing closes the window as accepted; CountingActions counts no call for it.
    window.writeButton()->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST_F(FormWindowFixture, AbandonSentenceAndViewOnlyMode) {
    {
        // With both extra options set, the window opens as already signed: Sign is disabled and
        // Write is enabled.
        FormWindow signedForm(path, {FormMode::Certificate, true, true}, actions, nullptr);
        signedForm.show();
        EXPECT_FALSE(signedForm.sendButton()->isEnabled());
        EXPECT_TRUE(signedForm.writeButton()->isEnabled());
        QString sentence;
        closeAnswering(signedForm, "abandon", &sentence);
        EXPECT_EQ(sentence, "Сертификат не был записан на ключевой носитель.");
    }
    FormWindow view(path, {FormMode::ViewOnly}, actions, nullptr);
    view.show();
    EXPECT_EQ(view.windowTitle(), "Информация о сертификате");
    EXPECT_FALSE(view.sendButton()->isVisible());
    EXPECT_FALSE(view.writeButton()->isVisible());
    EXPECT_TRUE(view.printButton()->isEnabled());
    view.close();  // asks nothing
    EXPECT_FALSE(view.isVisible());
}

TEST_F(FormWindowFixture, PrintsToPdf) {
    // printTo works without show(). The text check runs only if pdftotext starts and exits with 0;
    // otherwise only the PDF header is checked.
    FormWindow window(path, {FormMode::Request}, actions, nullptr);
    QString pdf = dir.filePath("form.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    window.printTo(&printer);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    if (text.waitForFinished(10000) && text.exitCode() == 0) {
        EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains("Иванов Иван Иванович"));
    }
}

TEST_F(FormWindowFixture, CtrlPOpensThePrintDialogExceptInAgentMode) {
    for (bool agent : {false, true}) {
        FormWindow window(path, {FormMode::Request, agent}, actions, nullptr);
        window.show();
        window.activateWindow();
        // The key click reaches the shortcut only once the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        bool dialogShown = false;
        ModalDriver driver;
        driver.on<QPrintDialog>("print dialog", [&](QPrintDialog* d) {
            dialogShown = true;
            d->reject();
        });
        QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
        // The wait gives the print dialog time to open. The handler rejects it so the next pass
        // starts clean.
        QTest::qWait(100);
        EXPECT_EQ(dialogShown, !agent) << agent;
    }
}

}  // namespace
}  // namespace quorvex::gui::test
