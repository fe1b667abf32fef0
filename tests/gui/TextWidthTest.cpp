// Every window and dialog, laid out with the normal and with a doubled system
// font: no label, button or frame title is narrower than its text. CTest also
// runs these under QT_SCALE_FACTOR=2.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <memory>

#include "FakeDevices.h"
#include "app/DiagnosticsReportDialog.h"
#include "formwin/AbandonDialog.h"
#include "formwin/FormWindow.h"
#include "formwin/SmsCodeDialog.h"
#include "operator/CertificateChooser.h"
#include "operator/CertificateViewer.h"
#include "operator/OperatorSettingsDialog.h"
#include "request/ReviewDialog.h"
#include "support/ScriptedInteraction.h"
#include "ui/common/CellControl.h"
#include "ui/common/PromptDialog.h"
#include "ui/common/WaitWindow.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui::test {
namespace {

// Returns the width in pixels of the widest line, since a label draws each line after a newline
// separately; "ab\ncdef" needs the width of "cdef". Empty text splits into one empty line and
// gives 0.
int textWidth(const QFontMetrics& metrics, const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The texts of one shown window that do not fit their widgets.
std::vector<std::string> cutTexts(QWidget* window) {
    // Shown and given one pass of the event loop, so layouts have run and the widget sizes are the
    // real ones.
    window->show();
    QApplication::processEvents();
    std::vector<std::string> cut;
    // Each entry names the widget class, the text, the width needed and the width the widget has.
    auto report = [&](QWidget* w, const QString& text, int need, int have) {
        cut.push_back(w->metaObject()->className() + std::string(" \"") + text.toStdString() + "\" needs " +
                      std::to_string(need) + ", has " + std::to_string(have));
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Children hidden within this window are skipped, because their size is not laid out.
        if (!w->isVisibleTo(window)) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Word-wrapped labels break their lines to fit and rich text is not measured as plain
            // text, so neither is checked.
            if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText) continue;
            // A mnemonic's marker is not drawn.
            QString shown = label->text();
            // Removes each & that is not followed by another &: "&Файл" becomes "Файл" and "&&"
            // becomes "&", matching what is drawn. This is done only for labels with a buddy.
            if (label->buddy()) shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            const int need = textWidth(label->fontMetrics(), shown);
            // contentsRect leaves out the frame and margins, so this is the width the text
            // actually gets.
            if (need > label->contentsRect().width())
                report(w, label->text(), need, label->contentsRect().width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            // For buttons the size hint is the measure, as it already covers the text together
            // with the padding and any icon.
            if (button->width() < button->sizeHint().width())
                report(w, button->text(), button->sizeHint().width(), button->width());
        } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
            // 16 pixels are added to the title's width as room for the frame drawn around the
            // title.
            const int need = frame->fontMetrics().horizontalAdvance(frame->title()) + 16;
            if (need > frame->width()) report(w, frame->title(), need, frame->width());
        }
    }
    // Hidden again, so that every check shows its window afresh.
    window->hide();
    return cut;
}

RequestReview longReview() {
    RequestReview review =
        makeRequestReview("2024-000123456", 3, "Квалифицированная электронная подпись", false, 2,
                          {{"2.5.4.3", "Общество с ограниченной ответственностью «Ромашка»"}});
    review.keyCarrier = "RUTOKEN ECP 2.0 3000 0169552957";
    review.keyExport = "ЗАПРЕЩЕН";
    review.cryptoProvider = "Аппаратный";
    return review;
}

class TextWidth : public ::testing::TestWithParam<double> {
protected:
    // Scales the application font by the parameter, 1.0 or 2.0, before any widget of the test is
    // made, so every widget picks up the larger font.
    void SetUp() override {
        saved_ = QApplication::font();
        QFont font = saved_;
        font.setPointSizeF(font.pointSizeF() * GetParam());
        QApplication::setFont(font);
    }
    // Restores the saved font, so the next test starts from the normal size.
    void TearDown() override { QApplication::setFont(saved_); }

    // Each cut text becomes its own non-fatal failure, so one run lists every bad widget.
    void expectWhole(QWidget* window, const char* name) {
        const auto cut = cutTexts(window);
        for (const auto& text : cut) ADD_FAILURE() << name << ": " << text;
    }

private:
    QFont saved_;
};

TEST_P(TextWidth, MainWindowInEveryPanelState) {
    FakeDevices devices;
    // The third argument and the check label below give the case of a token with little memory.
    devices.insert(FakeDevices::token("Rutoken ECP 2.0 3000", "0169552957", 1024));
    MainWindowSetup setup;
    setup.providerKinds = {1, 2};
    MainWindow window(devices, setup);
    window.refreshDeviceList(std::nullopt, 0);
    window.showOperatorCertificate(true, [] {});
    expectWhole(&window, "main window, token with little memory, operator");
    // Removes the only device and refreshes again, to check the panel in its empty state.
    devices.remove(0);
    window.refreshDeviceList(std::nullopt, 0);
    window.showOperatorCertificate(false);
    expectWhole(&window, "main window, no token");
}

TEST_P(TextWidth, WaitWindowsAndPrompts) {
    for (WaitWindow kind :
         {WaitWindow::Startup, WaitWindow::Diagnostics, WaitWindow::KeyGeneration, WaitWindow::Issue}) {
        WaitWindowWidget wait(kind, nullptr);
        wait.present();
        // The temporary string from toStdString lives until the end of the full expression, so the
        // c_str pointer stays valid for the whole expectWhole call.
        expectWhole(&wait, wait.firstLine().toStdString().c_str());
    }
    PromptDialog pin(QStringLiteral("Ввод ПИН-кода токена"), QStringLiteral("Введите ПИН-код токена:"),
                     nullptr);
    expectWhole(&pin, "PIN prompt");
    quorvex::test::ScriptedInteraction ui;
    SmsCodeDialog sms({}, ui, nullptr);
    expectWhole(&sms, "SMS dialog");
    AbandonDialog abandon(QStringLiteral("Документ не был подписан и отправлен."), nullptr);
    expectWhole(&abandon, "abandon question");
}

TEST_P(TextWidth, ReviewFormAndReportWindows) {
    ReviewDialog review(longReview(), nullptr);
    expectWhole(&review, "review dialog");
    CellPopup cells(QStringLiteral("0123456789"), nullptr);
    expectWhole(&cells, "digit pop-up");
    FormActions actions;
    for (FormMode mode : {FormMode::Request, FormMode::Certificate, FormMode::ViewOnly}) {
        // A file name with no real file behind it, so only the layout of each mode is checked,
        // without page content.
        FormWindow form(QStringLiteral("missing.html"), {mode}, actions, nullptr);
        expectWhole(&form, "form window");
    }
    DiagnosticsReportDialog report(
        QStringLiteral("Сервер ЛК: req.ostrelin.ru:443\nОтвет DNS-сервера: ОШИБКА\n"));
    expectWhole(&report, "diagnostics report");
}

TEST_P(TextWidth, OperatorWindows) {
    OperatorSettingsDialog settings(OperatorState{}, nullptr, {}, {}, {});
    expectWhole(&settings, "operator settings");
    CertificateChooser chooser({});
    expectWhole(&chooser, "certificate chooser");
    CertificateViewer viewer(nullptr);
    expectWhole(&viewer, "certificate viewer");
}

// Gives the two cases readable names in test output instead of numeric indexes.
INSTANTIATE_TEST_SUITE_P(SystemFont, TextWidth, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return info.param == 1.0 ? "Normal" : "Doubled"; });

}  // namespace
}  // namespace quorvex::gui::test
