#pragma once
#include <QDialog>
#include <QTimer>
#include <chrono>
#include <functional>

#include "ui/Interaction.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvex::gui {

// Asks for the six-digit SMS code and offers to have it sent again once a
// 120-second countdown has run out. The countdown is a GUI-thread timer over
// a steady clock, so it neither follows changes of the wall clock nor needs a
// thread that the dialog would have to wait for when it closes.
class SmsCodeDialog : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kCountdownSeconds = 120;

    // `resend` asks the request system for a new code and reports success;
    // `ui` shows the dialog's own warning.
    SmsCodeDialog(std::function<bool()> resend, Interaction& ui, QWidget* owner, Clock clock = {});

    QString code() const;
    int secondsLeft() const { return secondsLeft_; }
    QLineEdit* codeField() const { return field_; }
    QPushButton* resendButton() const { return resendButton_; }
    QPushButton* okButton() const { return okButton_; }
    // Re-reads the clock now (the timer does this every 100 ms).
    void tick();
    // The dialog opens again after the request system refused the code typed
    // in it: no new code was sent, so the countdown goes on from `started`
    // and the first line says the code was not accepted.
    void resumeAfterRefusedCode(std::chrono::steady_clock::time_point started);
    // When the running countdown started (the code was last sent).
    std::chrono::steady_clock::time_point countdownStarted() const { return started_; }
    QString firstLine() const;

public slots:
    void accept() override;

private:
    void startCountdown();
    void refreshButton();
    void resendCode();

    std::function<bool()> resend_;
    Interaction& ui_;
    Clock clock_;
    QLabel* first_;
    QLineEdit* field_;
    QPushButton* resendButton_;
    QPushButton* okButton_;
    QTimer timer_;
    std::chrono::steady_clock::time_point started_;
    int secondsLeft_ = kCountdownSeconds;
    int secondsShown_ = -1;
    bool resending_ = false;
};

}  // namespace quorvex::gui
