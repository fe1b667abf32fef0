/*
 * Shows the selected token's certificate validity as a coloured link line, and a check box for the
 * reminder timer. Token reads and reminder requests run as jobs on a single worker thread owned by
 * the panel, fed through post() and a condition variable. Each result returns to the GUI thread
 * through a queued invokeMethod and updates the widgets there. showToken bumps a generation
 * counter, so a late result for an earlier token is dropped. The check box is disabled while a
 * request is outstanding and is enabled only when the answer is a definite on or off.
 */
#include "wizard/CertificateExpiryPanel.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <ctime>

#include "expiry/CertificateInventory.h"
#include "operator/CertificateViewer.h"

namespace quorvex::gui {

namespace {

// Grey for a certificate with time to spare, red for one that has expired or is close to its end.
const QColor kGrey(80, 80, 80);
const QColor kRed(160, 0, 0);
// From this many days left on, the line warns.
constexpr int kWarningDays = 30;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CertificateExpiryPanel::CertificateExpiryPanel(DeviceSource& source, ReminderTimerControl control,
                                               QWidget* parent)
    : QWidget(parent), source_(source), control_(std::move(control)) {
    setObjectName(QStringLiteral("certificateExpiry"));
    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("certificateExpiryLine"));
    line_->setTextFormat(Qt::RichText);
    // A link the keyboard reaches with Tab and opens with Enter, the mouse with a click.
    line_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    line_->setFocusPolicy(Qt::StrongFocus);
    line_->setAccessibleName(QStringLiteral("Срок действия сертификата"));
    // Any link in the label opens the viewer; the href itself is not checked.
    connect(line_, &QLabel::linkActivated, this, [this] { openViewer(); });
    // Enter or Space on the focused line opens the viewer, wherever the
    // label's own link focus happens to be.
    line_->installEventFilter(this);

    reminders_ = new QCheckBox(QStringLiteral("&Напоминать об окончании срока действия сертификатов"), this);
    reminders_->setObjectName(QStringLiteral("expiryReminders"));
    reminders_->setEnabled(false);  // until the user manager has answered
    connect(reminders_, &QCheckBox::clicked, this, [this](bool on) {
        // The box stays disabled until the answer is shown, so a second click cannot queue a
        // second change.
        reminders_->setEnabled(false);
        // The change runs on the worker; its outcome is shown back on the GUI thread.
        post([this, on] {
            const ReminderTimerOutcome outcome = control_.change(on);
            QMetaObject::invokeMethod(
                this, [this, outcome] { showReminderState(outcome, true); }, Qt::QueuedConnection);
        });
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(line_);
    layout->addWidget(reminders_);
    // An empty line keeps its height: the panel does not jump when it fills.
    line_->setMinimumHeight(line_->fontMetrics().height());

    // The worker starts last, after every widget the jobs' results update exists.
    worker_ = std::thread([this] { work(); });
}

CertificateExpiryPanel::~CertificateExpiryPanel() {
    stop();
}

void CertificateExpiryPanel::stop() {
    {
        // The flag is set and queued jobs are dropped under the lock, so the worker sees both
        // together; a job already running finishes before join returns.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // joinable() guards the join, so stop() followed by the destructor joins only once.
    if (worker_.joinable()) worker_.join();
}

void CertificateExpiryPanel::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // After stop(), posted jobs are silently dropped.
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void CertificateExpiryPanel::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // The predicate covers spurious wake-ups, and stopping wins over pending jobs.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs outside the lock, so post() from the GUI thread never waits for a slow
        // token read.
        job();
    }
}

void CertificateExpiryPanel::showToken(std::shared_ptr<const DeviceEntry> token) {
    // For example, showToken(A) takes generation 1 and showToken(B) takes 2; A's result, arriving
    // later with 1, is discarded.
    const unsigned long long generation = ++generation_;
    // The old token's line is cleared at once, so it does not show while the new token is read.
    showCertificate(nullptr);
    if (!token) return;
    post([this, token, generation] {
        // The captured shared_ptr keeps the entry alive for the job, even if the selection changes
        // meanwhile.
        auto certificate = source_.latestCertificate(*token);
        QMetaObject::invokeMethod(
            this,
            [this, certificate, generation] {
                if (generation != generation_) return;  // another token is shown by now
                showCertificate(certificate);
                if (resultShown_) resultShown_();
            },
            Qt::QueuedConnection);
    });
}

void CertificateExpiryPanel::showCertificate(const CertificatePtr& certificate) {
    certificate_ = certificate;
    const auto end = certificate ? certificateEnd(*certificate) : std::nullopt;
    // No certificate or no end date: the line is emptied and taken out of the tab order.
    if (!end) {
        line_->clear();
        line_->setAccessibleName(QStringLiteral("Срок действия сертификата"));
        line_->setToolTip({});
        line_->setAccessibleDescription({});
        line_->setFocusPolicy(Qt::NoFocus);
        return;
    }
    const std::time_t now = std::time(nullptr);
    // With 30 days left the line is red; with 31 it is grey.
    const bool warn = hasExpired(*end, now) || daysLeft(*end, now) <= kWarningDays;
    const QString text = qs(validityText(*end, now));
    // Text and colour are kept so renderLine can rebuild the link when the focus changes.
    lineText_ = text;
    lineColour_ = warn ? kRed : kGrey;
    renderLine();
    const QString owner = qs(certificate->subjectCommonName());
    const QString hint = (owner.isEmpty() ? QString() : QStringLiteral("Владелец: %1. ").arg(owner)) +
                         QStringLiteral("Открыть сертификат: Enter или щелчок.");
    line_->setToolTip(hint);
    line_->setAccessibleName(text);
    line_->setAccessibleDescription(hint);
    line_->setFocusPolicy(Qt::StrongFocus);
}

// Underlined while it has the keyboard focus: the link shows where Enter goes.
void CertificateExpiryPanel::renderLine() {
    // The text is HTML-escaped, so characters such as < show literally inside the link markup.
    line_->setText(QStringLiteral("<a href=\"certificate\" style=\"color:%1; text-decoration:%2\">%3</a>")
                       .arg(lineColour_.name(),
                            line_->hasFocus() ? QStringLiteral("underline") : QStringLiteral("none"),
                            lineText_.toHtmlEscaped()));
}

bool CertificateExpiryPanel::eventFilter(QObject* watched, QEvent* event) {
    // The redraw is deferred until the focus event has been handled, then the underline follows
    // the label's focus.
    if (watched == line_ && certificate_ &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The certificate may have been cleared before the queued call runs.
                if (certificate_) renderLine();
            },
            Qt::QueuedConnection);
    if (watched == line_ && event->type() == QEvent::KeyPress && certificate_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            openViewer();
            // The key is consumed, so the label does not also handle it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CertificateExpiryPanel::openViewer() {
    // The viewer opens over this panel's top-level window.
    if (certificate_) viewCertificate(window(), certificate_);
}

void CertificateExpiryPanel::readReminderSetting() {
    post([this] {
        // status() runs on the worker, like the change.
        const ReminderTimerOutcome outcome = control_.status();
        QMetaObject::invokeMethod(
            this, [this, outcome] { showReminderState(outcome, false); }, Qt::QueuedConnection);
    });
}

void CertificateExpiryPanel::showReminderState(const ReminderTimerOutcome& outcome, bool changeRequested) {
    // Any state other than on or off leaves the box disabled.
    const bool known = outcome.state == ReminderTimerState::On || outcome.state == ReminderTimerState::Off;
    // Read before it is overwritten: this is the state the user clicked for.
    const bool wanted = reminders_->isChecked();
    // The box shows the state reported back, not the one that was requested.
    reminders_->setChecked(outcome.state == ReminderTimerState::On);
    reminders_->setEnabled(known);
    const QString text = qs(reminderTimerText(outcome));
    reminders_->setToolTip(text);
    reminders_->setAccessibleDescription(text);
    // Asked for and not done: the user learns why.
    if (changeRequested && (!known || wanted != (outcome.state == ReminderTimerState::On)))
        QMessageBox::warning(window(), QStringLiteral("Внимание"), text);
    // The hook fires after each reminder result, whether from a read or from a change.
    if (resultShown_) resultShown_();
}

}  // namespace quorvex::gui
