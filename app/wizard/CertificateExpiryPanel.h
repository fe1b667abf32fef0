#pragma once
#include <QColor>
#include <QWidget>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "crypto/Certificate.h"
#include "expiry/ReminderTimer.h"
#include "wizard/DeviceSource.h"

class QCheckBox;
class QLabel;

namespace quorvex::gui {

// How the desktop program asks about and switches the daily reminder timer;
// both run off the GUI thread.
struct ReminderTimerControl {
    std::function<ReminderTimerOutcome()> status = reminderTimerStatus;
    std::function<ReminderTimerOutcome(bool)> change = switchReminderTimer;
};

// The carrier panel's certificate line and the reminder setting: for the
// selected token, the certificate that ends last and its days left, a link
// that opens the certificate viewer (by mouse or keyboard); below it the
// "Напоминать об окончании срока действия сертификатов" check box.
//
// Reading the token and asking the user manager happen on one worker thread
// of the panel, one job at a time, and their results come back to the GUI
// thread as queued calls; a result for a token no longer selected is dropped.
// The worker is joined by stop() and by the destructor.
class CertificateExpiryPanel : public QWidget {
    Q_OBJECT
public:
    CertificateExpiryPanel(DeviceSource& source, ReminderTimerControl control, QWidget* parent);
    ~CertificateExpiryPanel() override;

    // Reads the token's certificates in the background and shows the result;
    // null clears the line.
    void showToken(std::shared_ptr<const DeviceEntry> token);
    // Reads whether the reminders are on (at start).
    void readReminderSetting();
    // Ends the worker after its current job.
    void stop();

    QLabel* line() const { return line_; }
    QCheckBox* reminders() const { return reminders_; }
    // The certificate the line shows, if any.
    const CertificatePtr& certificate() const { return certificate_; }
    // Called on the GUI thread when a background job's result was shown.
    void setResultHook(std::function<void()> hook) { resultShown_ = std::move(hook); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void post(std::function<void()> job);
    void work();
    void showCertificate(const CertificatePtr& certificate);
    void showReminderState(const ReminderTimerOutcome& outcome, bool changeRequested);
    void openViewer();
    void renderLine();

    DeviceSource& source_;
    ReminderTimerControl control_;
    QLabel* line_;
    QCheckBox* reminders_;
    CertificatePtr certificate_;
    QString lineText_;
    QColor lineColour_;
    unsigned long long generation_ = 0;  // of the token shown; GUI thread only
    std::function<void()> resultShown_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace quorvex::gui
