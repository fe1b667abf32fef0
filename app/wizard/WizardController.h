#pragma once
#include <set>
#include <string>

#include "common/Cancellation.h"
#include "journal/EnrollmentJournal.h"
#include "operator/OperatorSettingsStore.h"
#include "reqsys/ServerSteps.h"
#include "wizard/WizardState.h"

namespace quorvex::gui {

class ConnectorDeviceSource;
class MainWindow;
class QtInteraction;
class QtWizardWindows;

// Connects the main window's two commands to the wizard's flows and keeps
// what the window holds between them. The operator state belongs to the
// caller (the operator-settings command changes it); each command reads it
// when it starts.
class WizardController {
public:
    WizardController(MainWindow& window, ConnectorDeviceSource& devices, QtInteraction& ui,
                     QtWizardWindows& windows, const OperatorState& operatorState);
    ~WizardController();
    WizardController(const WizardController&) = delete;
    WizardController& operator=(const WizardController&) = delete;

    const WizardState& state() const { return state_; }
    // Tests shorten the automatic-issue wait.
    void setIssueWait(const IssueWaitTiming& timing) { issueWait_ = timing; }
    CommandOutcome lastOutcome() const { return lastOutcome_; }

    void createRequest();
    void getCertificate();

    // Where the commands record each enrollment; with one, selecting a token
    // that holds keys of requests never sent offers to remove them, and one
    // whose request was sent but whose certificate is not on it yet offers to
    // get the certificate with that marker.
    void setJournal(EnrollmentJournal* journal) { journal_ = journal; }
    void offerUnfinishedEnrollment();

private:
    MainWindow& window_;
    ConnectorDeviceSource& devices_;
    QtInteraction& ui_;
    QtWizardWindows& windows_;
    const OperatorState& operator_;
    WizardState state_;
    IssueWaitTiming issueWait_;
    CommandOutcome lastOutcome_ = CommandOutcome::Cancelled;
    EnrollmentJournal* journal_ = nullptr;
    std::set<std::string> offered_;      // asked once per enrollment and window
    std::set<std::string> keysOffered_;  // unsent keys: asked once per token serial and window
    bool offering_ = false;
    // While the window is up, SIGINT, SIGTERM or SIGHUP end the program
    // through the command's cancel path rather than at once.
    cancellation::Scope signalScope_;
};

}  // namespace quorvex::gui
