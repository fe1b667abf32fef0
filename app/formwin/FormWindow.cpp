/*
 * Loads an HTML form stored in windows-1251 into a QTextBrowser that follows no links, with write,
 * send-or-sign and print buttons above it. The mode in the options sets the behaviour. Request
 * shows "Подписать и отправить" and accepts the window once that succeeds. Certificate signs
 * first, which then enables print and write, and write accepts. ViewOnly keeps only print. Each
 * action runs on a worker while busy_ makes the buttons and closing do nothing, and reject asks an
 * AbandonDialog before leaving unless the window is ViewOnly.
 */
#include "formwin/FormWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "formwin/AbandonDialog.h"
#include "ui/common/GuiThread.h"
#include "ui/common/KeyboardAccess.h"
#include "xml/TextConversions.h"

namespace quorvex::gui {

FormWindow::FormWindow(const QString& htmlPath, const FormWindowOptions& options, FormActions& actions,
                       QWidget* owner)
    : QDialog(owner), options_(options), actions_(actions) {
    setObjectName(QStringLiteral("formWindow"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    resize(874, 569);

    send_ = new QPushButton(QStringLiteral("&Подписать и отправить"), this);
    send_->setObjectName(QStringLiteral("send"));
    print_ = new QPushButton(QStringLiteral("&Распечатать"), this);
    print_->setObjectName(QStringLiteral("print"));
    write_ = new QPushButton(QStringLiteral("&Записать на носитель"), this);
    write_->setObjectName(QStringLiteral("write"));
    for (QPushButton* button : {send_, print_, write_}) button->setAutoDefault(false);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("form"));
    // Forms are documents: links are not followed from inside the window.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    // The form is a document a reader reads and the keyboard moves through.
    browser_->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
    browser_->setTabChangesFocus(true);
    QFile file(htmlPath);
    // If the file cannot be opened, the browser stays empty and loaded_ stays false; the window is
    // still built and callers can check loaded().
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        std::string utf8 = cp1251ToUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        // The base URL is the file's own directory with a trailing slash, so relative images or
        // stylesheets in the form resolve beside the HTML file; without the slash the last
        // directory would be taken as a file name.
        browser_->document()->setBaseUrl(
            QUrl::fromLocalFile(QFileInfo(htmlPath).absolutePath() + QLatin1Char('/')));
        browser_->setHtml(QString::fromStdString(utf8));
        loaded_ = true;
    }

    connect(send_, &QPushButton::clicked, this, &FormWindow::sendOrSign);
    connect(print_, &QPushButton::clicked, this, &FormWindow::printForm);
    connect(write_, &QPushButton::clicked, this, &FormWindow::writeToCarrier);

    if (options_.mode == FormMode::Request) {
        setWindowTitle(QStringLiteral("Информация о запросе на сертификат"));
        write_->hide();
    } else {
        setWindowTitle(QStringLiteral("Информация о сертификате"));
        send_->setText(QStringLiteral("&Подписать"));
        // Certificate and ViewOnly windows start from formSigned. An already signed form opens
        // with signing disabled and print and write enabled; an unsigned one allows only signing.
        signed_ = writable_ = options_.formSigned;
        applyButtonStates();
    }
    // Ctrl+P goes through printForm, which checks the print button's enabled state, so the
    // shortcut is gated the same way as the button.
    if (!options_.agentMode) {
        printShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
        printShortcut_->setAutoRepeat(false);
        connect(printShortcut_, &QShortcut::activated, this, &FormWindow::printForm);
    }
    // The buttons keep to the top right (write, send or sign, print), the form
    // fills the rest; the layout's minimum keeps every button whole.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(11, 11, 11, 11);
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(write_);
    buttons->addWidget(send_);
    buttons->addWidget(print_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(buttons);
    layout->addWidget(browser_, 1);
    // The window is never narrower than 480 pixels, or than the button row needs if that is wider.
    setMinimumWidth(std::max(minimumSizeHint().width(), 480));
    browser_->setAccessibleName(windowTitle());
    chainTabOrder({write_, send_, print_, browser_});
    prepareKeyboardAccess(this);
    // The form is what the window is about: the reader starts there.
    browser_->setFocus();
}

void FormWindow::applyButtonStates() {
    if (options_.mode == FormMode::ViewOnly) {
        send_->setEnabled(false);
        send_->hide();
        write_->setEnabled(false);
        write_->hide();
        print_->setEnabled(true);
        return;
    }
    // Signing is disabled once the form is signed, and print and write follow writable_, so an
    // unsigned certificate form can be neither printed nor written. Request windows never call
    // this, so their buttons keep their initial enabled state.
    send_->setEnabled(!signed_);
    write_->setEnabled(writable_);
    print_->setEnabled(writable_);
}

void FormWindow::sendOrSign() {
    // The actions talk to the request system (and sign on a token or with the
    // operator's key): on a worker, while this window keeps repainting. The
    // window ignores its buttons meanwhile, so a second click starts nothing.
    if (busy_) return;
    // Takes a member-function pointer to a FormActions action. runOffGuiThread returns only when
    // the worker has finished, so the result captured by reference is final when busy_ is cleared.
    auto offGuiThread = [this](bool (FormActions::*action)()) {
        busy_ = true;
        bool ok = false;
        runOffGuiThread([&] { ok = (actions_.*action)(); });
        busy_ = false;
        return ok;
    };
    // In Request mode a success closes the window as Accepted and a failure leaves it open for
    // another try. In Certificate mode a success marks the form signed and writable. A form that
    // is already signed, or a ViewOnly window, does nothing.
    if (options_.mode == FormMode::Request) {
        if (offGuiThread(&FormActions::signAndSend)) accept();
    } else if (options_.mode == FormMode::Certificate && !signed_) {
        if (offGuiThread(&FormActions::signForm)) {
            signed_ = writable_ = true;
            applyButtonStates();
        }
    }
}

void FormWindow::writeToCarrier() {
    if (busy_) return;
    // Only a writable certificate form closes here, as Accepted; the writing itself is not done in
    // this window.
    if (options_.mode == FormMode::Certificate && writable_) accept();
}

void FormWindow::printTo(QPrinter* printer) {
    browser_->print(printer);
}

void FormWindow::printForm() {
    // Returns early when printing is disabled, which covers the Ctrl+P path for an unsigned
    // certificate form.
    if (!print_->isEnabled()) return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("printDialog"));
    if (dialog.exec() == QDialog::Accepted) printTo(&printer);
}

void FormWindow::reject() {
    // Escape and the window's close button both come here, so neither can close the window while
    // an action runs.
    if (busy_) return;  // the send or signature finishes first
    if (options_.mode == FormMode::ViewOnly) {
        QDialog::reject();
        return;
    }
    // Agent mode with a certificate form says the certificate was not written to the carrier.
    // Every other case says the document was not signed and sent.
    QString sentence = options_.agentMode && options_.mode == FormMode::Certificate
                           ? QStringLiteral("Сертификат не был записан на ключевой носитель.")
                           : QStringLiteral("Документ не был подписан и отправлен.");
    AbandonDialog confirm(sentence, this);
    // Only "Прервать" closes the window; "Нет, продолжить" returns with it still open.
    if (confirm.exec() == QDialog::Accepted) QDialog::reject();
}

}  // namespace quorvex::gui
