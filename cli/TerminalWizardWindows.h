#pragma once
#include <optional>
#include <string>

#include "EnrollmentTerminal.h"
#include "wizard/WizardWindows.h"

namespace quorvex::cli {

// The wizard's windows on a terminal: the review is printed and confirmed
// (or accepted with --yes); a form is copied to the file the user named and
// its buttons are pressed in order — sign (with the SMS code from the
// terminal), then write — with another try after a refused code while the
// user keeps typing codes.
// A file name that asks for the form as PDF.
bool isPdfPath(std::string_view path);

class TerminalWizardWindows : public WizardWindows {
public:
    explicit TerminalWizardWindows(EnrollmentTerminal& ui) : ui_(ui) {}

    bool reviewRequest(const RequestReview& review) override;
    FormResult showForm(const std::string& htmlPath, const FormWindowOptions& options,
                        FormActions& actions) override;

    // Where the request form and the certificate form are saved; not saved when absent.
    std::optional<std::string> requestFormPath;
    std::optional<std::string> certificateFormPath;
    // Tries of "Подписать" per form while the user answers the SMS prompt.
    int maxAttempts = 3;

    // A form was abandoned after a sending or signing step had failed.
    bool abandonedAfterFailure() const { return abandonedAfterFailure_; }

private:
    bool saveForm(const std::string& htmlPath, const std::optional<std::string>& target,
                  std::string_view what);

    EnrollmentTerminal& ui_;
    bool abandonedAfterFailure_ = false;
};

}  // namespace quorvex::cli
