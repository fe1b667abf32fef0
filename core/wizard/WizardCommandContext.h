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
