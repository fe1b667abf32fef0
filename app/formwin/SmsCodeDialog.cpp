/*
 * Asks for a six-digit SMS code beside a resend button that stays disabled during a 120-second
 * countdown. A 100 ms timer calls tick, which works out the seconds left from clock_ minus
 * started_. refreshButton then rewrites the button label only when that number has changed.
 * resendCode calls resend_ on a worker and restarts the countdown only when it reports success.
 * accept keeps the dialog open until exactly six digits are typed. A caller may inject the clock;
 * otherwise the steady clock is used.
 */
#include "formwin/SmsCodeDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "ui/common/GuiThread.h"
#include "ui/common/KeyboardAccess.h"

namespace quorvex::gui {

namespace {
const QString kResendMnemonic = QStringLiteral("&Запросить СМС-код повторно");
}

SmsCodeDialog::SmsCodeDialog(std::function<bool()> resend, Interaction& ui, QWidget* owner, Clock clock)
    : QDialog(owner), resend_(std::move(resend)), ui_(ui), clock_(std::move(clock)) {
    // With no injected clock, the steady clock is used.
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
    setObjectName(QStringLiteral("smsCodeDialog"));
    setWindowTitle(QStringLiteral("Запрос СМС-кода"));

    auto* layout = new QVBoxLayout(this);
    first_ = new QLabel(QStringLiteral("На указанный в заявке номер телефона выслано сообщение."), this);
    first_->setObjectName(QStringLiteral("firstLine"));
    layout->addWidget(first_);
    auto* caption = new QLabel(QStringLiteral("Введите полученный &СМС-код для продолжения."), this);
    layout->addWidget(caption);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("code"));
    caption->setBuddy(field_);
    field_->setAccessibleName(QStringLiteral("СМС-код"));
    // The length limit plus a validator for zero to six digits means only digits can be typed and
    // the field can still be cleared; the full six are enforced in accept.
    field_->setMaxLength(6);
    field_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field_));
    layout->addWidget(field_);
    layout->addWidget(new QLabel(QStringLiteral("В случае необходимости запросите СМС-код повторно."), this));

    auto* row = new QHBoxLayout;
    resendButton_ = new QPushButton(this);
    resendButton_->setObjectName(QStringLiteral("resend"));
    resendButton_->setAutoDefault(false);
    resendButton_->setMinimumWidth(270);
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("ok"));
    okButton_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Отмена"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    row->addWidget(resendButton_);
    row->addStretch();
    row->addWidget(okButton_);
    row->addWidget(cancel);
    layout->addLayout(row);

    connect(okButton_, &QPushButton::clicked, this, &SmsCodeDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(resendButton_, &QPushButton::clicked, this, &SmsCodeDialog::resendCode);
    // A 100 ms interval makes the shown count change within a tenth of a second of each whole
    // second passing.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &SmsCodeDialog::tick);

    chainTabOrder({field_, resendButton_, okButton_, cancel});
    prepareKeyboardAccess(this);
    field_->setFocus();
    startCountdown();
}

QString SmsCodeDialog::firstLine() const {
    return first_->text();
}

// A shown count of -1 forces the label to be rewritten, and tick derives the remainder from
// `started` at once. For example, started 50 s ago gives 70 left; 120 s or more gives 0, which
// stops the timer and enables resending.
void SmsCodeDialog::resumeAfterRefusedCode(std::chrono::steady_clock::time_point started) {
    first_->setText(QStringLiteral("Введенный СМС-код не принят. Новое сообщение не высылалось."));
    started_ = started;
    secondsLeft_ = kCountdownSeconds;
    secondsShown_ = -1;
    timer_.start();
    tick();
    refreshButton();
}

QString SmsCodeDialog::code() const {
    return field_->text();
}

void SmsCodeDialog::startCountdown() {
    started_ = clock_();
    secondsLeft_ = kCountdownSeconds;
    refreshButton();
    timer_.start();
}

void SmsCodeDialog::tick() {
    // Once the count reaches zero, tick does nothing until a countdown is started again.
    if (secondsLeft_ <= 0) return;
    // Elapsed time is truncated to whole seconds and capped at 120, so `left` is never negative:
    // 2.9 s gives 2, so 118 are left.
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_() - started_).count();
    int left = kCountdownSeconds - int(std::min<long long>(elapsed, kCountdownSeconds));
    // The count only goes down, so a clock reading earlier than a previous one cannot raise it.
    if (left < secondsLeft_) secondsLeft_ = left;
    refreshButton();
    if (secondsLeft_ <= 0) timer_.stop();
}

void SmsCodeDialog::refreshButton() {
    // The label is set only when the number changes, not on every 100 ms tick. -1 is never a real
    // count, so the first call always writes it.
    if (secondsLeft_ == secondsShown_) return;
    if (secondsLeft_ <= 0) {
        resendButton_->setText(kResendMnemonic);
        resendButton_->setEnabled(true);
    } else {
        // While counting, the label reads the mnemonic text, " - " and the seconds left, for
        // example "... - 118", and the button is disabled.
        resendButton_->setText(QStringLiteral("%1 - %2").arg(kResendMnemonic).arg(secondsLeft_));
        resendButton_->setEnabled(false);
    }
    secondsShown_ = secondsLeft_;
}

void SmsCodeDialog::resendCode() {
    // Clicks are ignored while the countdown runs or while a resend is already under way.
    if (secondsLeft_ > 0 || resending_) return;
    // The new code is asked of the request system on a worker.
    bool sent = false;
    resending_ = true;
    if (resend_) runOffGuiThread([&] { sent = resend_(); });
    resending_ = false;
    // On failure the count stays at zero, the button stays enabled for another try, and the first
    // line is left as it was.
    if (sent) {
        first_->setText(QStringLiteral("На указанный в заявке номер телефона выслано сообщение."));
        startCountdown();
        field_->setFocus();
    }
}

void SmsCodeDialog::accept() {
    // Exactly six characters, which the validator makes digits, close the dialog; anything shorter
    // shows the warning and keeps it open.
    if (field_->text().size() == 6) {
        QDialog::accept();
        return;
    }
    warningBox(ui_, "Введите СМС-код (6 цифр)");
    field_->setFocus();
}

}  // namespace quorvex::gui
