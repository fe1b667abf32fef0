#include "ui/common/QtInteraction.h"

#include <openssl/crypto.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "formwin/SmsCodeDialog.h"
#include "ui/common/GuiThread.h"
#include "ui/common/PromptDialog.h"
#include "ui/common/WaitWindow.h"

namespace quorvex::gui {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

// The splash window steps aside while a box or prompt is up during start-up,
// so that it never covers the question it waits for.
class QtInteraction::SplashAside {
public:
    explicit SplashAside(WaitWindowWidget* splash)
        : splash_(splash && splash->isVisible() ? splash : nullptr) {
        if (splash_) splash_->hide();
    }
    ~SplashAside() {
        if (splash_) splash_->present();
    }
    SplashAside(const SplashAside&) = delete;
    SplashAside& operator=(const SplashAside&) = delete;

private:
    WaitWindowWidget* splash_;
};

QtInteraction::~QtInteraction() {
    while (!waits_.empty()) endWait();
    delete busyWindow_;
    while (busyDepth_ > 0) setBusy(false);
    closeSplash();
}

void QtInteraction::showSplash() {
    if (!onGuiThread()) return callOnGuiThread([this] { showSplash(); });
    if (!splash_) splash_ = new WaitWindowWidget(WaitWindow::Startup, nullptr);
    splash_->present();
}

void QtInteraction::closeSplash() {
    if (!onGuiThread()) return callOnGuiThread([this] { closeSplash(); });
    if (!splash_) return;
    splash_->hide();
    delete splash_;
    splash_ = nullptr;
}

QWidget* QtInteraction::ownerForDialogs() const {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A wait window is never the owner of a box.
        if (!qobject_cast<WaitWindowWidget*>(modal)) return modal;
    }
    return owner_.data();
}

void QtInteraction::abandon() {
    if (!onGuiThread()) return callOnGuiThread([this] { abandon(); });
    abandoned_ = true;
    busyTimer_.stop();
    for (WaitWindowWidget* wait : waits_) wait->hide();
    if (busyWindow_) busyWindow_->hide();
}

Answer QtInteraction::message(MessageKind kind, std::string_view caption, std::string_view text) {
    if (abandoned_) return isQuestion(kind) ? Answer::No : Answer::Ok;
    if (!onGuiThread()) return callOnGuiThread([&] { return message(kind, caption, text); });
    if (abandoned_) return isQuestion(kind) ? Answer::No : Answer::Ok;
    SplashAside aside(splash_);
    if (observer) observer(kind, std::string(caption), std::string(text));
    QMessageBox box(ownerForDialogs());
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(qs(caption));
    box.setText(qs(text));
    box.setTextFormat(Qt::PlainText);
    switch (kind) {
        case MessageKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageKind::Info:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageKind::Warning:
        case MessageKind::WarningQuestion:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageKind::ErrorQuestion:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageKind::Question:
            box.setIcon(QMessageBox::Question);
            break;
    }
    // Qt's standard buttons, worded by its Russian translation ("Да", "Нет", "OK").
    if (isQuestion(kind)) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    // A box must not be hidden behind the wait cursor of the call that failed.
    bool cursorOverridden = QApplication::overrideCursor() != nullptr;
    if (cursorOverridden) QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (cursorOverridden) QApplication::restoreOverrideCursor();
    if (!isQuestion(kind)) return Answer::Ok;
    return box.clickedButton() == box.button(QMessageBox::Yes) ? Answer::Yes : Answer::No;
}

namespace {

// The typed secret as UTF-8; the copies made on the way are wiped and the
// field emptied, so the secret lives on only in what the caller wipes.
std::string takeSecret(PromptDialog& dialog) {
    QByteArray utf8 = dialog.value().toUtf8();
    std::string secret(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
    dialog.field()->clear();
    return secret;
}

}  // namespace

std::optional<std::string> QtInteraction::askPin(std::string_view caption, std::string_view prompt) {
    if (!onGuiThread()) return callOnGuiThread([&] { return askPin(caption, prompt); });
    if (abandoned_) return std::nullopt;
    SplashAside aside(splash_);
    PromptDialog dialog(qs(caption), qs(prompt), ownerForDialogs());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return takeSecret(dialog);
}

std::optional<std::string> QtInteraction::askPassword(std::string_view prompt) {
    if (!onGuiThread()) return callOnGuiThread([&] { return askPassword(prompt); });
    if (abandoned_) return std::nullopt;
    SplashAside aside(splash_);
    PromptDialog dialog(QStringLiteral("Пароль"), qs(prompt), ownerForDialogs());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return takeSecret(dialog);
}

std::optional<std::string> QtInteraction::askSmsCode(const std::function<bool()>& resend) {
    if (!onGuiThread()) return callOnGuiThread([&] { return askSmsCode(resend); });
    if (abandoned_) return std::nullopt;
    QWidget* owner = ownerForDialogs();
    SmsCodeDialog dialog(resend, *this, owner);
    // Asked again in the same window after a code was given: the request
    // system refused it, and no new code is on its way.
    if (owner && smsOwner_ == owner && smsCountdownStarted_)
        dialog.resumeAfterRefusedCode(*smsCountdownStarted_);
    const bool given = dialog.exec() == QDialog::Accepted;
    smsOwner_ = given ? owner : nullptr;
    smsCountdownStarted_ = dialog.countdownStarted();
    if (!given) return std::nullopt;
    return dialog.code().toStdString();
}

void QtInteraction::setBusyStep(std::string_view words) {
    if (!onGuiThread()) return callOnGuiThread([&] { setBusyStep(words); });
    busyStep_ = qs(words);
}

void QtInteraction::setBusy(bool busy) {
    if (!onGuiThread()) return callOnGuiThread([&] { setBusy(busy); });
    if (busy) {
        if (++busyDepth_ == 1) {
            // A step that ends within about half a second shows only the wait
            // cursor; a longer one also a window saying what is going on.
            busyTimer_.setSingleShot(true);
            busyTimer_.setInterval(int(busyDelay_.count()));
            QObject::disconnect(&busyTimer_, nullptr, nullptr, nullptr);
            QObject::connect(&busyTimer_, &QTimer::timeout, [this] { showBusyWindow(); });
            busyTimer_.start();
        }
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth_ > 0) {
        if (--busyDepth_ == 0) {
            busyTimer_.stop();
            busyStep_.clear();
            if (busyWindow_) {
                busyWindow_->hide();
                delete busyWindow_;
                busyWindow_ = nullptr;
            }
        }
        QApplication::restoreOverrideCursor();
    }
}

void QtInteraction::showBusyWindow() {
    if (busyDepth_ == 0 || busyWindow_ || abandoned_) return;
    // A wait window of the step itself (key generation) already says it.
    for (WaitWindowWidget* wait : waits_)
        if (wait->isVisible()) return;
    busyWindow_ = WaitWindowWidget::forStep(
        busyStep_.isEmpty() ? QStringLiteral("Обращение к системе заявок.") : busyStep_, ownerForDialogs());
    busyWindow_->present();
}

void QtInteraction::beginWait(WaitWindow window) {
    if (!onGuiThread()) return callOnGuiThread([&] { beginWait(window); });
    auto* wait = new WaitWindowWidget(window, ownerForDialogs());
    waits_.push_back(wait);
    if (busyWindow_) busyWindow_->hide();  // the step's own window says more
    if (!abandoned_) wait->present();
}

void QtInteraction::advanceWait(int amount) {
    if (!onGuiThread()) return callOnGuiThread([&] { advanceWait(amount); });
    if (!waits_.empty()) waits_.back()->advance(amount);
}

void QtInteraction::endWait() {
    if (!onGuiThread()) return callOnGuiThread([&] { endWait(); });
    if (waits_.empty()) return;
    WaitWindowWidget* wait = waits_.back();
    waits_.pop_back();
    wait->hide();
    delete wait;
}

WaitWindowWidget* QtInteraction::currentWait() const {
    return waits_.empty() ? nullptr : waits_.back();
}

}  // namespace quorvex::gui
