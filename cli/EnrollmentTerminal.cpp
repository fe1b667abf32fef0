#include "EnrollmentTerminal.h"

#include <iostream>

namespace quorvex::cli {

std::optional<std::string> EnrollmentTerminal::askSmsCode(const std::function<bool()>& resend) {
    ++smsPrompts;
    auto code = TerminalInteraction::askSmsCode(resend);
    if (!code) {
        ++smsPromptsCancelled;
        std::cerr << "\n";  // the prompt's line was left open
    }
    return code;
}

void EnrollmentTerminal::beginWait(WaitWindow window) {
    window_ = window;
    advances_ = 0;
    TerminalInteraction::beginWait(window);
}

void EnrollmentTerminal::advanceWait(int amount) {
    // The issue wait steps ten times a second for up to a minute and a half.
    if (window_ == WaitWindow::Issue && ++advances_ % 10 != 0) return;
    TerminalInteraction::advanceWait(amount);
}

}  // namespace quorvex::cli
