#include "wizard/CreateRequestCommand.h"

#include <algorithm>
#include <cctype>

#include "common/RequestSystemError.h"
#include "forms/FormRendering.h"
#include "request/ContainerName.h"
#include "request/SubjectName.h"
#include "token/GeneratedKeys.h"
#include "token/RequestAssembly.h"
#include "token/TokenOperations.h"
#include "ui/DisplayText.h"
#include "wizard/EnrollmentRecorder.h"
#include "wizard/GetCertificateCommand.h"
#include "wizard/RequestFormActions.h"
#include "wizard/WizardMessages.h"

namespace quorvex {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<SubjectComponentView> componentViews(const std::optional<NameComponents>& subject) {
    std::vector<SubjectComponentView> views;
    if (subject)
        for (const auto& component : *subject) views.emplace_back(component.type, component.display);
    return views;
}

bool tokenSupports(const tokenInfo& token, GostAlgorithm algorithm) {
    return token.algorithms && token.algorithms->count(algorithm) != 0;
}

}  // namespace

bool carrierTypeAccepted(const std::optional<std::string>& tokenType, TokenFamily family) {
    if (!tokenType) return true;
    for (const auto& row : tokenFamilies())
        if (!row.carrierType.empty() && equalsIgnoringCase(*tokenType, row.carrierType))
            return family == row.family;
    return true;  // "SCARD_TYPE_USER" and anything else
}

namespace {

CommandOutcome createRequestSteps(WizardCommandContext& context, const std::string& marker,
                                  std::shared_ptr<const tokenInfo> token, WizardState& state,
                                  EnrollmentRecorder& journal) {
    Interaction& ui = context.ui;
    const OperatorContext& op = context.operatorContext;

    if (!markerEntered(context, marker)) return CommandOutcome::Failed;

    auto fetched = fetchRequestDescription(ui, marker, op.fields());
    state.lastResultCode = fetched ? 0 : static_cast<int>(fetched.error().value);
    if (!fetched) return CommandOutcome::Failed;
    const std::shared_ptr<remoteRequestData> description = std::move(fetched).value();
    journal.descriptionFetched(*description, op);

    // The main window offers the command only with a token selected; a front
    // end that starts it without one gets no further than this.
    if (!token) {
        warningBox(ui, kInsertTokenMessage);
        return CommandOutcome::Failed;
    }
    if (!tokenSupports(*token, description->cryptoStandart)) {
        errorBox(ui, kAlgorithmNotSupportedMessage);
        return CommandOutcome::Failed;
    }
    if (!carrierTypeAccepted(description->token_type, token->family) &&
        !warningQuestionBox(ui, kCarrierMismatchQuestion))
        return CommandOutcome::Cancelled;

    auto connector = findConnector(context.connectors, token->family);
    if (!connector) return CommandOutcome::Failed;
    state.currentRequest = description;
    state.generatedKeys.reset();
    state.keysFate = KeyPairFate::InUse;

    const auto subject = parseNameString(description->subject_quoted);
    const auto altName = parseNameString(description->subjectAltName);
    RequestReview review = makeRequestReview(description->request_id.value_or(""), description->ord,
                                             description->template_.value_or(""), description->export_,
                                             description->cryptoStandart, componentViews(subject));
    review.keyCarrier = displayText(token->displayName, 0);  // the token's own label
    review.keyExport = std::string(kKeyExportForbidden);     // a token key never leaves the token
    review.cryptoProvider = std::string(kHardwareProvider);
    if (!context.windows.reviewRequest(review)) return CommandOutcome::Cancelled;

    bool randomFailed = false;
    auto containerName = makeContainerName(description->request_id, description->ord,
                                           subject.value_or(NameComponents{}), &randomFailed);
    if (!containerName) {
        state.requestBytes.reset();
        state.containerName.clear();
        errorBox(ui, randomFailed ? kRandomGeneratorFailedMessage : kContainerNameTooLongMessage);
        return CommandOutcome::Failed;
    }

    RequestKeys keys;
    auto created =
        createSignedRequest(ui, *connector, token->slot, description->cryptoStandart,
                            requestContentFor(*description, *token, subject, altName), *containerName, keys);
    std::shared_ptr<const std::string> requestBytes = created ? *created : nullptr;
    state.requestBytes = requestBytes;
    state.containerName = *containerName;
    state.generatedKeys = keys.pair;
    if (state.generatedKeys) state.generatedKeys->tokenSerial = token->serialNumber;
    state.keysFate = keys.fate;
    if (keys.pair) {
        // The new key pair took some of the token's memory (or gave it back).
        context.windows.tokenContentsChanged(token->slotDescription, token->slot);
    }
    if (!created) {
        if (created.error() == pkcs11Error(CKR_CANCEL)) return CommandOutcome::Cancelled;
        journal.failureCode(static_cast<std::uint32_t>(created.error().value));
        errorBox(ui, createRequestFailureMessage(created.error()));
        return CommandOutcome::Failed;
    }

    journal.keysMade(*containerName, *token);
    // A request that never reaches the request system leaves no keys behind.
    auto discardKeys = [&] {
        state.keysFate = destroyGeneratedKeyPair(ui, *connector, *state.generatedKeys)
                             ? KeyPairFate::Destroyed
                             : KeyPairFate::Kept;
        context.windows.tokenContentsChanged(token->slotDescription, token->slot);
    };
    const RequestContext request{*containerName, token, marker, requestBytes};
    bool autoEnroll = false;
    {
        auto form = renderRequestForm(ui, *requestBytes);
        if (!form) {
            discardKeys();
            return CommandOutcome::Failed;
        }
        RequestFormActions actions(ui, request, op);
        FormWindowOptions options;
        options.mode = FormMode::Request;
        options.agentMode = op.agentMode;
        if (context.windows.showForm(form->path(), options, actions) != FormResult::Ok) {
            journal.formAbandoned(abandonSentence(options.mode, options.agentMode));
            if (actions.sendAnswerLost()) {
                // It may be with the CA: its keys are the only way to use
                // the certificate that may come.
                state.keysFate = KeyPairFate::SendUnknown;
                journal.sendOutcomeUnknown();
                warningBox(ui, formatMessage(kSendOutcomeUnknownMessage, {*containerName}));
            } else {
                discardKeys();
            }
            return CommandOutcome::Cancelled;
        }
        autoEnroll = actions.autoEnrollRequested();
        journal.requestSent();
    }  // the form file goes here

    if (!autoEnroll) {
        infoBox(ui, kRequestSentMessage);
        return CommandOutcome::RequestSent;
    }
    if (!waitForIssue(ui, marker, context.issueWait)) {
        warningBox(ui, kIssueCancelledMessage);
        return CommandOutcome::IssueNotCompleted;
    }
    journal.issued();
    return getCertificate(context, marker, token, journal);
}

}  // namespace

CommandOutcome createRequest(WizardCommandContext& context, const std::string& marker,
                             std::shared_ptr<const tokenInfo> token, WizardState& state) {
    return runRecorded(context, marker, [&](WizardCommandContext& tapped, EnrollmentRecorder& journal) {
        return createRequestSteps(tapped, marker, std::move(token), state, journal);
    });
}

}  // namespace quorvex
