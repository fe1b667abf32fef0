/*
 * Carries out the terminal side of the interaction. Captions, messages and prompts go to standard
 * error. Every answer, PIN, password and SMS code is read as one unbuffered line from standard
 * input through readLine, which returns nullopt at end of input or once cancellation has been
 * requested. readSecret turns terminal echo off around readLine unless secrets come from standard
 * input or a pipe. The wait dots share waiting_ with message and endWait, so a message printed
 * during a wait starts on a new line after the dots.
 */
#include "TerminalInteraction.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "common/Cancellation.h"
#include "ui/DisplayText.h"
#include "ui/InputLine.h"
#include "ui/WaitWindowTexts.h"

namespace quorvex::cli {
namespace {

// A question ends in one colon and a blank, whether or not its text brought the colon.
std::string promptLine(std::string_view prompt) {
    std::string line(prompt);
    // For example, "PIN" becomes "PIN: ", "PIN:" also becomes "PIN: ", and an empty prompt becomes
    // ": ".
    if (line.empty() || line.back() != ':') line += ':';
    return line + ' ';
}

}  // namespace

Answer TerminalInteraction::message(MessageKind kind, std::string_view caption, std::string_view text) {
    if (waiting_) std::cerr << "\n";
    std::cerr << caption << ": " << displayText(text, 0) << "\n";
    // Only questions wait for an answer; other kinds return Ok once printed.
    if (!isQuestion(kind)) return Answer::Ok;
    if (assumeYes) {
        std::cerr << "[да]\n";
        return Answer::Yes;
    }
    auto line = readLine("Да/Нет [д/н]: ");
    // End of input or a cancel counts as No. So does any answer outside the listed Latin and
    // Cyrillic forms of yes.
    if (!line) return Answer::No;
    const std::string& a = *line;
    return (a == "y" || a == "Y" || a == "yes" || a == "д" || a == "Д" || a == "да" || a == "Да")
               ? Answer::Yes
               : Answer::No;
}

std::optional<std::string> TerminalInteraction::askPin(std::string_view caption, std::string_view prompt) {
    std::cerr << caption << "\n";
    return readSecret(promptLine(prompt));
}

std::optional<std::string> TerminalInteraction::askSmsCode(const std::function<bool()>& resend) {
    // The preset code is moved out and reset, so a second call after a refused code prompts the
    // terminal.
    if (presetSmsCode) {
        auto code = std::move(presetSmsCode);
        presetSmsCode.reset();
        return code;
    }
    std::cerr << "Запрос СМС-кода\nНа указанный в заявке номер телефона выслано сообщение.\n"
                 "Введите полученный СМС-код для продолжения (пустая строка — запросить повторно).\n";
    for (;;) {
        auto line = secretsFromStdin ? readLine("") : readLine("СМС-код: ");
        if (!line) return std::nullopt;
        // An empty line calls resend and loops, so the new code is typed on the next line.
        if (line->empty()) {
            resend();
            continue;
        }
        return line;
    }
}

std::optional<std::string> TerminalInteraction::askPassword(std::string_view prompt) {
    return readSecret(promptLine(prompt));
}

void TerminalInteraction::beginWait(WaitWindow window) {
    waiting_ = true;
    waitPosition_ = 0;
    std::cerr << waitWindowFirstLine(window) << ' ' << kWaitWindowSecondLine << std::flush;
}

void TerminalInteraction::advanceWait(int amount) {
    waitPosition_ += amount;
    std::cerr << "." << std::flush;
}

void TerminalInteraction::endWait() {
    if (waiting_) std::cerr << "\n";
    waiting_ = false;
}

std::optional<std::string> TerminalInteraction::readLine(std::string_view prompt) {
    // After a termination signal every answer is a cancel.
    if (cancellation::requested()) return std::nullopt;
    if (!prompt.empty()) std::cerr << prompt << std::flush;
    // A signal that asks the run to cancel interrupts this read.
    cancellation::BlockingRead interruptible;
    // Checked again once the read can be interrupted, so a signal that arrived between the first
    // check and here still cancels.
    if (cancellation::requested()) return std::nullopt;
    // Unbuffered: a stream would read ahead the PIN lines that follow.
    return readInputLine(STDIN_FILENO);
}

std::optional<std::string> TerminalInteraction::readSecret(std::string_view prompt) {
    // Echo cannot be turned off for piped input, so it is read as a plain line. With
    // secretsFromStdin no prompt is shown.
    if (secretsFromStdin || !isatty(STDIN_FILENO)) return readLine(secretsFromStdin ? "" : prompt);
    termios old{};
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    auto line = readLine(prompt);
    // Echo is restored whether or not a line was read. The printed newline stands in for the Enter
    // that was not echoed.
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    std::cerr << "\n";
    return line;
}

}  // namespace quorvex::cli
