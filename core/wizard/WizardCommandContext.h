#pragma once
#include <string>

#include "journal/EnrollmentJournal.h"
#include "reqsys/ServerSteps.h"
#include "token/PKCSConnector.h"
#include "ui/Interaction.h"
#include "wizard/FormShowing.h"
#include "wizard/OperatorContext.h"
#include "wizard/WizardMessages.h"
#include "wizard/WizardWindows.h"

namespace quorvex {

// What create-request does with a marker whose request went out (or may
// have) in an earlier run: the desktop asks, a script must say so.
enum class StartOver {
    Ask,     // a question; Yes removes the earlier keys and starts over
    Never,   // refuse, naming the get-certificate command
    Always,  // remove the earlier keys and start over without asking
};

// What the two wizard commands work with: where they show things, the loaded
// token libraries and the operator mode of the main window.
struct WizardCommandContext {
    Interaction& ui;
    WizardWindows& windows;
    const ConnectorList& connectors;
    OperatorContext operatorContext;
    // The automatic-issue wait; tests shorten it.
    IssueWaitTiming issueWait{};
    // Where the commands record the steps of each enrollment; none: not recorded.
    EnrollmentJournal* journal = nullptr;
    StartOver startOver = StartOver::Ask;
};

// Both commands begin with the access marker: without one the user is asked
// to enter it, in the field that then takes the focus.
[[nodiscard]] inline bool markerEntered(WizardCommandContext& context, const std::string& marker) {
    if (!marker.empty()) return true;
    warningBox(context.ui, kEnterMarkerMessage);
    context.windows.focusMarker();
    return false;
}

}  // namespace quorvex
