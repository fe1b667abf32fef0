#pragma once
#include <deque>
#include <string>
#include <vector>

#include "ui/Interaction.h"

namespace quorvex::test {

// Answers the core's questions from a script and records everything shown,
// so tests can assert the exact texts the user would see.
class ScriptedInteraction : public Interaction {
public:
    struct Shown {
        MessageKind kind;
        std::string caption;
        std::string text;
    };

    Answer message(MessageKind kind, std::string_view caption, std::string_view text) override;
    std::optional<std::string> askPin(std::string_view caption, std::string_view prompt) override;
    std::optional<std::string> askSmsCode(const std::function<bool()>& resend) override;
    std::optional<std::string> askPassword(std::string_view prompt) override;
    void setBusy(bool busy) override;
    void beginWait(WaitWindow window) override;
    void advanceWait(int amount) override;
    void endWait() override;

    // Script: answers are taken in order; a question with no scripted answer
    // is answered No, a prompt with none is cancelled.
    std::deque<Answer> answers;
    std::deque<std::optional<std::string>> pins;
    std::deque<std::optional<std::string>> smsCodes;
    std::deque<std::optional<std::string>> passwords;
    // Number of times to press the SMS dialog's resend button before answering.
    int smsResends = 0;

    // Record.
    std::vector<Shown> messages;
    std::vector<std::string> pinPrompts;
    std::vector<bool> resendResults;
    int smsPrompts = 0;
    std::vector<WaitWindow> waits;
    std::vector<int> waitSteps;
    int busyDepth = 0;
    int openWaits = 0;

    // The texts of all messages, in order.
    std::vector<std::string> texts() const;
    // The last message's text, or "" when none was shown.
    std::string lastText() const;
};

}  // namespace quorvex::test
