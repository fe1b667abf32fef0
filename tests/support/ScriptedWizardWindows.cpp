/*
 * Implements the scripted wizard windows: review answers come from the front of reviewAnswers, and
 * each showForm call uses up one step list from formScripts and plays it against the real
 * FormActions. The form file is read before any step runs, so the record holds what was shown.
 * Every form that is shown is appended to forms, including one whose run dies.
 */
#include "support/ScriptedWizardWindows.h"

#include <fstream>
#include <iterator>

namespace quorvex::test {

bool ScriptedWizardWindows::reviewRequest(const RequestReview& review) {
    reviews.push_back(review);
    // No answers left: the review is refused, as pressing "Отмена" would.
    if (reviewAnswers.empty()) return false;
    bool answer = reviewAnswers.front();
    reviewAnswers.pop_front();
    return answer;
}

FormResult ScriptedWizardWindows::showForm(const std::string& htmlPath, const FormWindowOptions& options,
                                           FormActions& actions) {
    ShownForm shown;
    std::ifstream in(htmlPath, std::ios::binary);
    // Read as raw bytes, so windows-1251 text is kept as it is; a missing file gives empty html.
    shown.html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    shown.options = options;

    std::vector<FormStep> steps;
    if (!formScripts.empty()) {
        steps = std::move(formScripts.front());
        formScripts.pop_front();
    }
    // The hook runs before any step, so it acts while the window still counts as open.
    if (whileFormOpen) whileFormOpen();
    // Starts from the window's options, so a form that is already signed needs no Sign step before
    // Write.
    bool isSigned = options.formSigned;
    shown.result = FormResult::Cancelled;
    // Steps that don't fit the window's mode or state are skipped, not errors; e.g. Sign on a
    // signed form does nothing. The result stays Cancelled unless a closing step succeeds.
    for (FormStep step : steps) {
        if (step == FormStep::Abandon) break;
        if (step == FormStep::Die) {
            // Recorded before throwing, so the test can still inspect the form after the run ends.
            forms.push_back(std::move(shown));
            throw RunDied();
        }
        // View-only windows ignore every step except Abandon and Die.
        if (options.mode == FormMode::ViewOnly) continue;
        if (step == FormStep::SignAndSend && options.mode == FormMode::Request) {
            ++shown.sendAttempts;
            // A failed send leaves the window open, so a later SignAndSend step retries;
            // sendAttempts counts every try.
            if (actions.signAndSend()) {
                shown.result = FormResult::Ok;
                break;
            }
        } else if (step == FormStep::Sign && options.mode == FormMode::Certificate && !isSigned) {
            ++shown.signAttempts;
            isSigned = actions.signForm();
        } else if (step == FormStep::Write && options.mode == FormMode::Certificate && isSigned) {
            shown.result = FormResult::Ok;
            break;
        }
    }
    FormResult result = shown.result;
    forms.push_back(std::move(shown));
    return result;
}

void ScriptedWizardWindows::tokenContentsChanged(std::string_view slotDescription, unsigned long slotId) {
    refreshedSlots.emplace_back(std::string(slotDescription), slotId);
}

}  // namespace quorvex::test
