#pragma once
#include "TerminalInteraction.h"

namespace quorvex::cli {

// The terminal as the enrollment verbs use it: it remembers whether the SMS
// prompt was answered, so the form steps know when the user has given up,
// and it keeps the issue wait's progress line short (a dot a second).
class EnrollmentTerminal : public TerminalInteraction {
public:
    std::optional<std::string> askSmsCode(const std::function<bool()>& resend) override;
    void beginWait(WaitWindow window) override;
    void advanceWait(int amount) override;

    int smsPrompts = 0;
    int smsPromptsCancelled = 0;

private:
    WaitWindow window_ = WaitWindow::Startup;
    int advances_ = 0;
};

}  // namespace quorvex::cli
