#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EnrollmentTerminal.h"
#include "TerminalWizardWindows.h"
#include "Verb.h"
#include "common/Cancellation.h"
#include "token/PKCSConnector.h"
#include "wizard/WizardCommandContext.h"
#include "wizard/WizardState.h"

namespace quorvex {
struct tokenInfo;
}

namespace quorvex::cli {

// The command-line options the enrollment verbs share.
struct EnrollmentOptions {
    std::string marker;                // empty for "certificate" without --marker: resume from the journal
    std::optional<std::string> token;  // display name, serial number or label
    std::optional<std::string> operatorThumbprint;  // operator mode
    bool yes = false;
    bool pinStdin = false;
    std::optional<std::string> smsCode;
    std::optional<std::string> form;             // this verb's form
    std::optional<std::string> certificateForm;  // request: the certificate form after automatic issue
    bool resume = false;                         // "certificate" without a marker: the journal's enrollment
    bool again = false;                          // request: start over on a marker whose request went out
    bool inputFailed = false;                    // a value's file could not be read (the message was printed)
};

// The usage line of the request and certificate verbs.
std::string enrollmentUsage(bool withCertificateForm, bool markerOptional);

// The options of the request and certificate verbs, for the help and the
// command-line check; `withCertificateForm` adds --certificate-form.
std::vector<VerbOption> enrollmentOptions(bool withCertificateForm);

// Reads the options; nothing (after a usage line) when they are wrong.
// `withCertificateForm` admits --certificate-form.
// `markerOptional`: without --marker the verb resumes an enrollment.
std::optional<EnrollmentOptions> parseEnrollmentOptions(const std::vector<std::string>& argv,
                                                        std::string_view verb, bool withCertificateForm,
                                                        bool markerOptional = false);

// What one run of an enrollment verb holds: the terminal, the windows, the
// loaded token libraries, the chosen token and the operator mode.
class EnrollmentSession {
public:
    explicit EnrollmentSession(const EnrollmentOptions& options);
    ~EnrollmentSession();
    EnrollmentSession(const EnrollmentSession&) = delete;
    EnrollmentSession& operator=(const EnrollmentSession&) = delete;

    // Loads the libraries, picks the token and logs the operator in.
    // Nothing when all is ready, else the exit code (the reason was shown).
    std::optional<int> prepare(bool creatingRequest);
    // Instead of prepare() for "certificate" without a marker: takes the
    // unfinished enrollment of an inserted token (asks which one when there
    // are several) with its token, marker and operator.
    std::optional<int> prepareResume();

    WizardCommandContext context();
    std::shared_ptr<const tokenInfo> token() const { return token_; }
    EnrollmentTerminal& ui() { return ui_; }
    const std::string& marker() const { return options_.marker; }
    EnrollmentJournal& journal() { return journal_; }

    // The exit code for how the command ended.
    int exitCode(CommandOutcome outcome) const;
    // Points to "journal clean" when the chosen token holds keys of requests
    // that never went out.
    void pointToUnsentKeys();

private:
    std::optional<int> chooseToken(bool creatingRequest);
    std::optional<int> loadOperator();

    // A signal ends an enrollment through its cancel path.
    cancellation::Scope cancelOnSignal_;
    EnrollmentOptions options_;
    EnrollmentTerminal ui_;
    TerminalWizardWindows windows_{ui_};
    ConnectorList connectors_;
    std::shared_ptr<const tokenInfo> token_;
    OperatorContext operator_;
    EnrollmentJournal journal_{EnrollmentJournal::forThisUser()};
};

}  // namespace quorvex::cli
