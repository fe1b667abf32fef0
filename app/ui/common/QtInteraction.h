#pragma once
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "ui/Interaction.h"

namespace quorvex::gui {

class WaitWindowWidget;

// The desktop's answer to the core's questions: message boxes with the
// system's captions, icons and Russian buttons, the PIN and password prompts,
// the SMS code dialog, the wait cursor and the wait windows. Every call may
// come from a worker thread: it is then carried out on the GUI thread, and the
// worker waits for its answer.
class QtInteraction : public Interaction {
public:
    explicit QtInteraction(QWidget* owner = nullptr) : owner_(owner) {}
    ~QtInteraction() override;

    // The window that owns boxes when no modal window is active.
    void setOwner(QWidget* owner) { owner_ = owner; }

    Answer message(MessageKind kind, std::string_view caption, std::string_view text) override;
    std::optional<std::string> askPin(std::string_view caption, std::string_view prompt) override;
    std::optional<std::string> askSmsCode(const std::function<bool()>& resend) override;
    std::optional<std::string> askPassword(std::string_view prompt) override;
    void setBusy(bool busy) override;
    void setBusyStep(std::string_view words) override;
    void beginWait(WaitWindow window) override;
    void advanceWait(int amount) override;
    void endWait() override;

    // The innermost open wait window, or null.
    WaitWindowWidget* currentWait() const;
    // The window of a busy step that has lasted longer than `busyWindowDelay`.
    WaitWindowWidget* busyWindow() const { return busyWindow_; }
    void setBusyWindowDelay(std::chrono::milliseconds delay) { busyDelay_ = delay; }

    // The user chose to quit while a command runs: from now on nothing opens
    // (questions are answered No, prompts and windows cancelled, messages
    // kept back) and the open wait windows go, so the command ends through
    // its own cancel path without another window. For good.
    void abandon();
    bool abandoned() const { return abandoned_.load(); }

    // The start-up splash window: shown (and painted) before the first
    // start-up check, closed when the main window shows. Boxes and prompts
    // asked meanwhile push it aside while they are open.
    void showSplash();
    void closeSplash();
    WaitWindowWidget* splash() const { return splash_; }

    // Sees every message just before its box opens (tests record the texts).
    std::function<void(MessageKind, const std::string& caption, const std::string& text)> observer;

private:
    class SplashAside;
    QWidget* ownerForDialogs() const;

    void showBusyWindow();

    QPointer<QWidget> owner_;
    std::vector<WaitWindowWidget*> waits_;
    int busyDepth_ = 0;
    QString busyStep_;
    QTimer busyTimer_;
    std::chrono::milliseconds busyDelay_{500};
    WaitWindowWidget* busyWindow_ = nullptr;
    std::atomic<bool> abandoned_{false};
    // The SMS code dialog last answered in this window: asked again there, the
    // code typed was refused and the countdown goes on.
    QPointer<QWidget> smsOwner_;
    std::optional<std::chrono::steady_clock::time_point> smsCountdownStarted_;
    WaitWindowWidget* splash_ = nullptr;
};

}  // namespace quorvex::gui
