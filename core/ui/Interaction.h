#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// What the core asks of whoever shows things to the user: the desktop
// application shows dialogs, the command-line tool uses the terminal, and
// tests answer from a script. All texts are UTF-8.
// The question kinds differ only by their icon: the plain question, and the
// Yes/No questions that follow an error or warn of a risk.
enum class MessageKind { Error, Info, Warning, Question, ErrorQuestion, WarningQuestion };
enum class Answer { Ok, Yes, No };

// True for the kinds answered with Yes or No.
constexpr bool isQuestion(MessageKind kind) {
    return kind == MessageKind::Question || kind == MessageKind::ErrorQuestion ||
           kind == MessageKind::WarningQuestion;
}
// The wait windows the user sees while the program works.
enum class WaitWindow { Startup, Diagnostics, KeyGeneration, Issue };

class Interaction {
public:
    virtual ~Interaction() = default;

    // A message box with the given caption; returns the button pressed
    // (Ok for the one-button boxes, Yes or No for a question).
    virtual Answer message(MessageKind kind, std::string_view caption, std::string_view text) = 0;

    // The token PIN prompt; nullopt when the user cancels.
    virtual std::optional<std::string> askPin(std::string_view caption, std::string_view prompt) = 0;

    // The SMS code prompt. `resend` asks the request system for a new code and
    // reports success; nullopt when the user cancels.
    virtual std::optional<std::string> askSmsCode(const std::function<bool()>& resend) = 0;

    // A password protecting a stored private key; nullopt when cancelled.
    virtual std::optional<std::string> askPassword(std::string_view prompt) = 0;

    // Where a user whose connection failed looks next: this front end's way
    // to the diagnostics report. Ends every message about a call without answer.
    virtual std::string_view diagnosticsHint() const;

    // Wait cursor around synchronous calls to the request system.
    virtual void setBusy(bool busy) { (void)busy; }
    // What the next busy stretch is doing, in the user's words ("Отправка
    // запроса в систему заявок."); a long stretch shows them in a wait window.
    virtual void setBusyStep(std::string_view words) { (void)words; }

    // Wait windows: opened, advanced by an amount, closed by the same caller.
    virtual void beginWait(WaitWindow window) { (void)window; }
    virtual void advanceWait(int amount) { (void)amount; }
    virtual void endWait() {}
};

inline constexpr std::string_view kErrorCaption = "Ошибка";
inline constexpr std::string_view kDiagnosticsHintDesktop =
    "Подробнее о соединении — в отчете о диагностике: Ctrl+I в главном окне.";
inline constexpr std::string_view kDiagnosticsHintTerminal =
    "Подробнее о соединении — в отчете о диагностике: quorvex-cli diagnose.";
inline constexpr std::string_view kAttentionCaption = "Внимание";

void errorBox(Interaction& ui, std::string_view text);
void infoBox(Interaction& ui, std::string_view text);
void warningBox(Interaction& ui, std::string_view text);
// True when the user answers Yes.
bool questionBox(Interaction& ui, std::string_view text);
// The same with the warning icon, caption "Внимание".
bool warningQuestionBox(Interaction& ui, std::string_view text);
// The same with the error icon, caption "Ошибка".
bool errorQuestionBox(Interaction& ui, std::string_view text);

// Fills the printf-style "%s" and "%d" directives of a message template in
// order; anything else is copied. Texts grow as needed.
std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args);

// Keeps the wait cursor on for a scope.
class BusyScope {
public:
    explicit BusyScope(Interaction& ui) : ui_(ui) { ui_.setBusy(true); }
    BusyScope(Interaction& ui, std::string_view step) : ui_(ui) {
        ui_.setBusyStep(step);
        ui_.setBusy(true);
    }
    ~BusyScope() { ui_.setBusy(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Interaction& ui_;
};

// Keeps a wait window open for a scope.
class WaitScope {
public:
    WaitScope(Interaction& ui, WaitWindow window) : ui_(ui) { ui_.beginWait(window); }
    ~WaitScope() { ui_.endWait(); }
    void advance(int amount) { ui_.advanceWait(amount); }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    Interaction& ui_;
};

}  // namespace quorvex
