// Pictures of the windows for a look, not a test: scripts/screenshots runs
// this (disabled in the suite) on a virtual display at 100 % and 150 %.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <iterator>

#include "FakeDevices.h"
#include "ModalDriver.h"
#include "app/DiagnosticsReportDialog.h"
#include "forms/FormRendering.h"
#include "formwin/FormWindow.h"
#include "formwin/SmsCodeDialog.h"
#include "operator/OperatorSettingsDialog.h"
#include "request/ReviewDialog.h"
#include "support/ScriptedInteraction.h"
#include "ui/common/CellControl.h"
#include "ui/common/RussianFileDialog.h"
#include "ui/common/WaitWindow.h"
#include "ui/proxy/ProxyLoginDialog.h"
#include "wizard/FormShowing.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui::test {
namespace {

QString shotDir() {
    return qEnvironmentVariable("QUORVEX_SCREENSHOT_DIR");
}

// Waits 400 ms so pending show, layout and paint events run before the grab; without the pause the
// picture can show a window that is not yet drawn.
void shoot(const char* name) {
    QTest::qWait(400);
    // Runs the external import command on the whole root window of the display, so each picture
    // holds every visible window, not only the newest one, and saves it as <dir>/<name>.png.
    QProcess::execute("import", {"-window", "root", shotDir() + "/" + name + ".png"});
}

// Reads the whole fixture in binary mode; if the file cannot be opened the stream yields nothing
// and the result is an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(QUORVEX_TEST_DATA_DIR) + "/forms/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The DISABLED_ prefix keeps gtest from running this unless disabled tests are asked for, and the
// skip below stops it again when no output folder is set.
TEST(Screenshots, DISABLED_Windows) {
    if (shotDir().isEmpty()) GTEST_SKIP() << "QUORVEX_SCREENSHOT_DIR not set";

    FakeDevices devices;
    // A single fake token, so the main window opens with one device in its list.
    devices.insert(FakeDevices::token("Rutoken ECP 3.0", "3a4f1b22"));
    MainWindowSetup setup;
    setup.providerKinds = {3};
    MainWindow window(devices, setup);
    window.show();
    window.start();
    window.showOperatorCertificate(true, [] {});
    shoot("main-window");

    // The organisation value is long on purpose, to picture how the review table and its cell
    // pop-up cope with a long line.
    RequestReview review = makeRequestReview(
        "2024-000123", 1, "Квалифицированная электронная подпись", false, 1,
        {{"2.5.4.3", "Иванов Иван Иванович"},
         {"2.5.4.10",
          "Общество с ограниченной ответственностью «Северо-Западная производственно-торговая и "
          "строительная компания Ромашка-Плюс»"},
         {"1.2.643.100.3", "12345678901"},
         {"2.5.4.6", "RU"}});
    review.keyCarrier = "RUTOKEN ECP 3.0 3A4F1B22";
    review.keyExport = "ЗАПРЕЩЕН";
    review.cryptoProvider = "Аппаратный";
    {
        ReviewDialog dialog(review, &window);
        dialog.show();
        ModalDriver driver;
        // The handler is registered before the click that opens the modal pop-up, so it is waiting
        // when the pop-up appears; it takes the picture and then closes the pop-up with done(0),
        // which lets the click return.
        driver.on<CellPopup>("digits", [](CellPopup* popup) {
            shoot("review-digits");
            popup->done(0);
        });
        QTableWidget* table = dialog.table();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualItemRect(table->item(3, 1)).center());
        // The 120-character organisation name, opened from the keyboard.
        driver.on<CellPopup>("organisation", [](CellPopup* popup) {
            shoot("review-organisation");
            popup->done(0);
        });
        // Focus goes back to the dialog and the table before the second pop-up is opened with
        // Space, and the review-dialog picture is taken first, showing the current cell before the
        // pop-up covers it.
        dialog.activateWindow();
        table->setFocus();
        table->setCurrentCell(2, 0);
        shoot("review-dialog");
        QTest::keyClick(table, Qt::Key_Space);
    }

    {
        // The unique_ptr owns the step window, so it is destroyed at the end of this block and
        // does not show up in the later pictures.
        std::unique_ptr<WaitWindowWidget> step(WaitWindowWidget::forStep(
            QStringLiteral("Получение данных запроса из системы заявок."), &window));
        step->present();
        shoot("wait-step");
    }
    {
        quorvex::test::ScriptedInteraction scripted;
        SmsCodeDialog sms([] { return true; }, scripted, &window);
        // Passing a moment 37 seconds in the past makes the dialog open in the state it has 37
        // seconds after a refused code.
        sms.resumeAfterRefusedCode(std::chrono::steady_clock::now() - std::chrono::seconds(37));
        sms.show();
        shoot("sms-refused");
    }
    {
        OperatorSettingsDialog settings(OperatorState{}, nullptr, nullptr, nullptr, nullptr, &window);
        settings.show();
        shoot("operator-settings");
    }
    {
        QFileDialog files(&window, QStringLiteral("Файл сертификата"));
        makeFileDialogRussian(files);
        // Points the dialog at the test roots folder, so the picture shows a real listing rather
        // than the default directory.
        files.setDirectory(QStringLiteral(QUORVEX_TEST_DATA_DIR) + "/roots");
        files.show();
        shoot("file-dialog");
    }

    {
        WaitWindowWidget wait(WaitWindow::Issue, &window);
        wait.present();
        // Advanced by 40 before the picture, so the issue window is not shown in its first state.
        wait.advance(40);
        shoot("wait-issue");
    }

    quorvex::test::ScriptedInteraction ui;
    // The form is rendered from the DER request fixture; the assert below ends the test if
    // rendering fails, since the form window needs the rendered file's path.
    auto form = renderRequestForm(ui, fixture("request.der"));
    ASSERT_TRUE(form);
    FormActions actions;
    {
        FormWindow formWindow(QString::fromStdString(form->path()), {FormMode::Request}, actions, &window);
        formWindow.show();
        shoot("form-window");
        ModalDriver driver;
        // Rejecting the print dialog makes the click on the print button return without printing.
        driver.on<QPrintDialog>("print", [](QPrintDialog* dialog) {
            shoot("print-dialog");
            dialog->reject();
        });
        formWindow.printButton()->click();
    }

    DiagnosticsReportDialog report(
        QStringLiteral("Версия ОС: Debian GNU/Linux 12\nКриптопровайдер: OpenSSL ГОСТ 3.0\n"
                       "Сервер ЛК: req.ostrelin.ru:443\nОтвет DNS-сервера: ОШИБКА\n"
                       "HTTP прокси сервер: отсутствует\n\nПроверка соединения с ЛК Острелин:\n"
                       "Соединение: ОК, код ошибки: 0\nЗапрос: ОШИБКА, код ошибки: 12007, код HTTP: 0\n"
                       "Невозможно установить соединение с ЛК Острелин.\n"),
        &window);
    report.show();
    shoot("diagnostics-report");
    // Hidden so that the report does not cover the proxy dialog in the next grab of the root
    // window.
    report.hide();

    ProxyLoginDialog proxyLogin(QStringLiteral("proxy.office.local:3128"), true, &window);
    proxyLogin.show();
    shoot("proxy-login");
}

}  // namespace
}  // namespace quorvex::gui::test
