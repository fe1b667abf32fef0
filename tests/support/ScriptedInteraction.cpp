/*
 * Implements the scripted Interaction: each prompt is first recorded, then takes the next scripted
 * reply from the front of its own deque, so tests queue replies in the order the core asks for
 * them. A question with no reply left gets No, and a prompt with none gets nullopt, which cancels
 * it. Busy and wait calls only update counters and lists that tests check afterwards.
 */
#include "support/ScriptedInteraction.h"

namespace quorvex::test {

Answer ScriptedInteraction::message(MessageKind kind, std::string_view caption, std::string_view text) {
    messages.push_back({kind, std::string(caption), std::string(text)});
    // Only question kinds use up a scripted answer; plain messages are recorded and acknowledged
    // with Ok, so they never shift the answer queue.
    if (!isQuestion(kind)) return Answer::Ok;
    if (answers.empty()) return Answer::No;
    const Answer a = answers.front();
    answers.pop_front();
    return a;
}

std::optional<std::string> ScriptedInteraction::askPin(std::string_view, std::string_view prompt) {
    pinPrompts.emplace_back(prompt);
    // A queued nullopt also cancels, so a script can cancel one particular prompt and still answer
    // later ones.
    if (pins.empty()) return std::nullopt;
    auto pin = pins.front();
    pins.pop_front();
    return pin;
}

std::optional<std::string> ScriptedInteraction::askSmsCode(const std::function<bool()>& resend) {
    ++smsPrompts;
    // The resend button is pressed smsResends times before each answer; e.g. smsResends = 2 adds
    // two results to resendResults for every prompt.
    for (int i = 0; i < smsResends; ++i) resendResults.push_back(resend());
    if (smsCodes.empty()) return std::nullopt;
    auto code = smsCodes.front();
    smsCodes.pop_front();
    return code;
}

std::optional<std::string> ScriptedInteraction::askPassword(std::string_view) {
    if (passwords.empty()) return std::nullopt;
    auto p = passwords.front();
    passwords.pop_front();
    return p;
}

void ScriptedInteraction::setBusy(bool busy) {
    // A nesting depth, not a flag: true, true, false leaves 1; a balanced run ends at 0.
    busyDepth += busy ? 1 : -1;
}

void ScriptedInteraction::beginWait(WaitWindow window) {
    waits.push_back(window);
    ++openWaits;
}

void ScriptedInteraction::advanceWait(int amount) {
    waitSteps.push_back(amount);
}

void ScriptedInteraction::endWait() {
    // Counts begins minus ends, so 0 after a run means every wait window was closed.
    --openWaits;
}

std::vector<std::string> ScriptedInteraction::texts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
}

std::string ScriptedInteraction::lastText() const {
    return messages.empty() ? std::string() : messages.back().text;
}

}  // namespace quorvex::test
