#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "wizard/WizardWindows.h"

namespace quorvex::test {

// Answers the review dialog and drives the form window from a script, and
// records what was shown, so command flows can be tested without windows.
class ScriptedWizardWindows : public WizardWindows {
public:
    // What the user does in one form window, in order; the window ends at
    // the first step that closes it, or cancelled when the script runs out.
    enum class FormStep {
        SignAndSend,  // press "Подписать и отправить"; closes with Ok when the send succeeds
        Sign,         // press "Подписать"
        Write,  // press "Записать на носитель"; closes with Ok once the form counts as signed
        Abandon,  // close and confirm "Прервать"
        Die,      // the run ends here, as a crash or kill -9 would: nothing after it runs
    };
    // Thrown by FormStep::Die.
    struct RunDied {};

    struct ShownForm {
        std::string html;  // the file's contents (windows-1251) when it was shown
        FormWindowOptions options;
        int sendAttempts = 0;
        int signAttempts = 0;
        FormResult result = FormResult::Cancelled;
    };

    bool reviewRequest(const RequestReview& review) override;
    FormResult showForm(const std::string& htmlPath, const FormWindowOptions& options,
                        FormActions& actions) override;
    void tokenContentsChanged(std::string_view slotDescription, unsigned long slotId) override;
    void focusMarker() override { ++markerFocused; }

    // Script: review answers in order (none left: "Отмена"); one list of steps per form window.
    std::deque<bool> reviewAnswers;
    std::deque<std::vector<FormStep>> formScripts;
    // Done while a form window is open, before it closes (the token pulled out, ...).
    std::function<void()> whileFormOpen;

    // Record.
    std::vector<RequestReview> reviews;
    std::vector<ShownForm> forms;
    std::vector<std::pair<std::string, unsigned long>> refreshedSlots;
    int markerFocused = 0;
};

}  // namespace quorvex::test
