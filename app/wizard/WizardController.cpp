#include "wizard/WizardController.h"

#include "reqsys/HttpClient.h"
#include "ui/common/GuiThread.h"
#include "ui/common/QtInteraction.h"
#include "wizard/ConnectorDeviceSource.h"
#include "wizard/CreateRequestCommand.h"
#include "wizard/GetCertificateCommand.h"
#include "wizard/MainWindow.h"
#include "wizard/QtWizardWindows.h"
#include "wizard/UnsentKeysRemoval.h"
#include "wizard/WizardCommandContext.h"
#include "wizard/WizardMessages.h"

#include <QLineEdit>
#include <QPushButton>

namespace quorvex::gui {

namespace {

constexpr std::string_view kAbandonCommandQuestion = "Прервать текущую операцию?";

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
    window_.setTokenShownHook([this] { offerUnfinishedEnrollment(); });
    // Closing during a command: asked once; yes ends the command through its
    // own cancel path (questions answered No, prompts and windows cancelled),
    // with no window after it.
    window_.setAbandonQuestion([this] { return questionBox(ui_, kAbandonCommandQuestion); });
    window_.setAbandonHook([this] {
        ui_.abandon();
        windows_.abandon();
        // A call under way ends now, as if the connection broke: the
        // command's own path then records what is known of it.
        HttpClient::abandonAllCalls();
    });
    // The signal watcher only posts: the window and its dialogs are the GUI
    // thread's, which may be inside a dialog's or the command's event loop.
    cancellation::setListener([this](int) {
        QMetaObject::invokeMethod(
            &window_, [this] { window_.breakOff(); }, Qt::QueuedConnection);
    });
}

WizardController::~WizardController() {
    cancellation::setListener({});
}

void WizardController::offerUnfinishedEnrollment() {
    auto token = selectedTokenOf(window_);
    if (!journal_ || offering_ || !token) return;
    // Keys an interrupted run left behind, asked about once per token and
    // window; the removal is token work, off the GUI thread.
    if (!journal_->unsentKeyPairs(token->serialNumber).empty() &&
        keysOffered_.insert(token->serialNumber).second) {
        offering_ = true;
        const auto& connectors = devices_.connectors();
        runOffGuiThread(
            [&] { static_cast<void>(offerUnsentKeysRemoval(ui_, connectors, *token, *journal_)); });
        offering_ = false;
        window_.refreshDeviceList(token->slotDescription, static_cast<long>(token->slot));
    }
    if (!window_.getButton()->isEnabled()) return;
    auto pending = journal_->awaitingCertificate(token->serialNumber);
    if (pending.empty()) return;
    const EnrollmentRecord& latest = pending.back();
    if (!offered_.insert(latest.id).second || window_.marker().toStdString() == *latest.marker) return;
    offering_ = true;
    const bool accepted = questionBox(
        ui_,
        formatMessage(kContinueEnrollmentQuestion, {token->displayName, latest.requestNumber.value_or("—")}));
    offering_ = false;
    if (!accepted) return;
    window_.markerField()->setText(QString::fromStdString(*latest.marker));
    window_.getButton()->click();
}

// Both commands read the window on the GUI thread, then run on a worker: the
// window keeps repainting and the token list stays live while the request
// system and the token work; their windows and boxes come back to the GUI
// thread through QtInteraction and QtWizardWindows.
void WizardController::createRequest() {
    auto token = selectedTokenOf(window_);
    const std::string marker = window_.marker().toStdString();
    WizardCommandContext context{ui_,        windows_, devices_.connectors(), operatorContextOf(operator_),
                                 issueWait_, journal_};
    runOffGuiThread([&] { lastOutcome_ = quorvex::createRequest(context, marker, token, state_); });
}

void WizardController::getCertificate() {
    auto token = selectedTokenOf(window_);
    const std::string marker = window_.marker().toStdString();
    WizardCommandContext context{ui_,        windows_, devices_.connectors(), operatorContextOf(operator_),
                                 issueWait_, journal_};
    runOffGuiThread([&] { lastOutcome_ = quorvex::getCertificate(context, marker, token); });
}

}  // namespace quorvex::gui
