#pragma once
#include <optional>
#include <string>

#include "ui/Interaction.h"

namespace quorvex::cli {

// The interaction on a terminal: messages go to standard error, questions and
// prompts read from the terminal (or standard input when it is not one).
class TerminalInteraction : public Interaction {
public:
    // Answer every question Yes without asking (--yes).
    bool assumeYes = false;
    // Read secrets from standard input, one line each, without a prompt.
    bool secretsFromStdin = false;
    // A code given on the command line is used once, then the terminal is asked.
    std::optional<std::string> presetSmsCode;

    Answer message(MessageKind kind, std::string_view caption, std::string_view text) override;
    std::string_view diagnosticsHint() const override { return kDiagnosticsHintTerminal; }
    std::optional<std::string> askPin(std::string_view caption, std::string_view prompt) override;
    std::optional<std::string> askSmsCode(const std::function<bool()>& resend) override;
    std::optional<std::string> askPassword(std::string_view prompt) override;
    void beginWait(WaitWindow window) override;
    void advanceWait(int amount) override;
    void endWait() override;
    // One line of an answer from the terminal; nullopt at the end of input.
    std::optional<std::string> askLine(std::string_view prompt) { return readLine(prompt); }

private:
    std::optional<std::string> readSecret(std::string_view prompt);
    std::optional<std::string> readLine(std::string_view prompt);
    int waitPosition_ = 0;
    bool waiting_ = false;
};

}  // namespace quorvex::cli
