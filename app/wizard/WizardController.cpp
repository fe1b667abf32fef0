#include "wizard/WizardController.h"

#include "ui/common/QtInteraction.h"
#include "wizard/ConnectorDeviceSource.h"
#include "wizard/CreateRequestCommand.h"
#include "wizard/GetCertificateCommand.h"
#include "wizard/MainWindow.h"
#include "wizard/QtWizardWindows.h"
#include "wizard/WizardCommandContext.h"

namespace quorvex::gui {

namespace {

OperatorContext operatorContextOf(const OperatorState& state) {
    OperatorContext context;
    context.certificate = state.certificate;
    context.authorization = state.verification;
    context.agentMode = state.agentMode();
    return context;
}

// The token of the selected device line, taken once when a command starts:
// the monitor may change the selection while the command runs.
std::shared_ptr<const tokenInfo> selectedTokenOf(const MainWindow& window) {
    auto selected = window.selectedToken();
    return selected ? ConnectorDeviceSource::tokenOf(*selected) : nullptr;
}

}  // namespace

WizardController::WizardController(MainWindow& window, ConnectorDeviceSource& devices, QtInteraction& ui,
                                   QtWizardWindows& windows, const OperatorState& operatorState)
    : window_(window), devices_(devices), ui_(ui), windows_(windows), operator_(operatorState) {
    window_.setCommand(MainWindow::Command::CreateRequest, [this] { createRequest(); });
    window_.setCommand(MainWindow::Command::GetCertificate, [this] { getCertificate(); });
}

void WizardController::createRequest() {
    auto token = selectedTokenOf(window_);
    WizardCommandContext context{ui_, windows_, devices_.connectors(), operatorContextOf(operator_),
                                 issueWait_};
    lastOutcome_ = quorvex::createRequest(context, window_.marker().toStdString(), token, state_);
}

void WizardController::getCertificate() {
    auto token = selectedTokenOf(window_);
    WizardCommandContext context{ui_, windows_, devices_.connectors(), operatorContextOf(operator_),
                                 issueWait_};
    lastOutcome_ = quorvex::getCertificate(context, window_.marker().toStdString(), token);
}

}  // namespace quorvex::gui
