#include "wizard/CreateRequestCommand.h"

#include <algorithm>
#include <cctype>

#include "common/Cancellation.h"
#include "common/RequestSystemError.h"
#include "forms/FormRendering.h"
#include "request/ContainerName.h"
#include "request/SubjectName.h"
#include "token/GeneratedKeys.h"
#include "token/RequestAssembly.h"
#include "token/TokenObjectErrors.h"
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

// One run of the command, step by step. Each step either hands on to the
// next (nothing) or ends the command with its outcome, having said why.
class RequestFlow {
public:
    RequestFlow(WizardCommandContext& context, const std::string& marker,
                std::shared_ptr<const tokenInfo> token, WizardState& state, EnrollmentRecorder& journal)
        : context_(context),
          ui_(context.ui),
          marker_(marker),
          token_(std::move(token)),
          state_(state),
          journal_(journal) {}

    CommandOutcome run() {
        using Step = std::optional<CommandOutcome> (RequestFlow::*)();
        for (Step step : {&RequestFlow::checkMarker, &RequestFlow::checkEarlierRequest, &RequestFlow::fetch,
                          &RequestFlow::checkToken, &RequestFlow::review, &RequestFlow::removeEarlierKeys,
                          &RequestFlow::generateAndSign, &RequestFlow::renderForm, &RequestFlow::send,
                          &RequestFlow::waitForCertificate}) {
            // A termination signal ends the run the way a cancel does.
            if (cancellation::requested()) return cancelled();
            if (auto outcome = (this->*step)()) return *outcome;
        }
        return certificate();
    }

private:
    using Next = std::optional<CommandOutcome>;

    Next checkMarker() {
        if (!markerEntered(context_, marker_)) return CommandOutcome::Failed;
        return {};
    }

    // A request that went out before is not made again unless the user says
    // so: its certificate is fetched with the same marker.
    Next checkEarlierRequest() {
        const auto& earlier = journal_.earlier();
        if (!earlier || !earlier->requestSent()) return {};
        const std::string container = earlier->container.value_or("—");
        switch (context_.startOver) {
            case StartOver::Never:
                errorBox(ui_, formatMessage(kRequestAlreadySentMessage, {container}));
                return CommandOutcome::AlreadySent;
            case StartOver::Ask:
                if (!warningQuestionBox(ui_, formatMessage(kStartOverQuestion, {container})))
                    return CommandOutcome::Cancelled;
                break;
            case StartOver::Always:
                break;
        }
        earlierKeys_ = GeneratedKeyPair{};
        earlierKeys_->container = earlier->container.value_or("");
        earlierKeys_->tokenSerial = earlier->tokenSerial.value_or("");
        earlierToken_ = earlier->tokenModel.value_or("") + " " + earlierKeys_->tokenSerial;
        return {};
    }

    Next fetch() {
        auto fetched = fetchRequestDescription(ui_, marker_, context_.operatorContext.fields());
        if (!fetched) return CommandOutcome::Failed;
        description_ = std::move(fetched).value();
        journal_.descriptionFetched(*description_, context_.operatorContext);
        return {};
    }

    Next checkToken() {
        // The main window offers the command only with a token selected; a
        // front end that starts it without one gets no further than this.
        if (!token_) {
            warningBox(ui_, kInsertTokenMessage);
            return CommandOutcome::Failed;
        }
        if (!tokenSupports(*token_, description_->cryptoStandart)) {
            errorBox(ui_, kAlgorithmNotSupportedMessage);
            return CommandOutcome::Failed;
        }
        if (!carrierTypeAccepted(description_->token_type, token_->family) &&
            !warningQuestionBox(ui_, kCarrierMismatchQuestion))
            return CommandOutcome::Cancelled;
        connector_ = findConnector(context_.connectors, token_->family);
        if (!connector_) return CommandOutcome::Failed;
        state_ = WizardState{};
        return {};
    }

    Next review() {
        subject_ = parseNameString(description_->subject_quoted);
        RequestReview review = makeRequestReview(description_->request_id.value_or(""), description_->ord,
                                                 description_->template_.value_or(""), description_->export_,
                                                 description_->cryptoStandart, componentViews(subject_));
        review.keyCarrier = displayText(token_->displayName, 0);  // the token's own label
        review.keyExport = std::string(kKeyExportForbidden);      // a token key never leaves the token
        review.cryptoProvider = std::string(kHardwareProvider);
        if (!context_.windows.reviewRequest(review)) return CommandOutcome::Cancelled;
        return {};
    }

    // Starting over: the earlier request's keys go first, in a login that
    // the new key pair then uses too, so the PIN is asked once.
    Next removeEarlierKeys() {
        if (!earlierKeys_) return {};
        if (earlierKeys_->tokenSerial != token_->serialNumber) {
            errorBox(ui_, formatMessage(kEarlierKeysElsewhereMessage, {earlierToken_}));
            return CommandOutcome::Failed;
        }
        earlierKeys_->family = token_->family;
        earlierKeys_->slot = token_->slot;
        login_ = std::make_shared<TokenSession>(*connector_, token_->slot);
        Status removed = login_->isOpen() ? login_->login(ui_, kPinPromptStartOver) : login_->opened();
        if (removed) removed = destroyGeneratedKeyPair(ui_, *connector_, *earlierKeys_);
        if (!removed) {
            if (removed.error() == pkcs11Error(CKR_CANCEL)) return CommandOutcome::Cancelled;
            errorBox(ui_, formatMessage(kEarlierKeysNotRemovedMessage,
                                        {earlierKeys_->container, tokenFailureText(removed.error())}));
            return CommandOutcome::Failed;
        }
        journal_.keysRemoved();
        context_.windows.tokenContentsChanged(token_->slotDescription, token_->slot);
        return {};
    }

    Next generateAndSign() {
        bool randomFailed = false;
        auto container = makeContainerName(description_->request_id, description_->ord,
                                           subject_.value_or(NameComponents{}), &randomFailed);
        if (!container) {
            errorBox(ui_, randomFailed ? kRandomGeneratorFailedMessage : kContainerNameTooLongMessage);
            return CommandOutcome::Failed;
        }
        state_.containerName = *container;

        // The journal names the container before the token makes the keys:
        // a run that dies meanwhile leaves them findable.
        bool generating = false;
        RequestKeys keys;
        keys.login = login_;  // the start-over login, if there was one
        keys.beforeGeneration = [&] {
            generating = true;
            journal_.keysGenerating(*container, *token_);
        };
        const auto altName = parseNameString(description_->subjectAltName);
        auto created = createSignedRequest(ui_, *connector_, token_->slot, description_->cryptoStandart,
                                           requestContentFor(*description_, *token_, subject_, altName),
                                           *container, keys);
        state_.generatedKeys = keys.pair;
        if (state_.generatedKeys) state_.generatedKeys->tokenSerial = token_->serialNumber;
        state_.keysFate = keys.fate;
        if (keys.login) login_ = std::move(keys.login);
        // The new key pair took some of the token's memory (or gave it back).
        if (keys.pair) context_.windows.tokenContentsChanged(token_->slotDescription, token_->slot);
        if (!created) {
            const bool keysLeft = keys.pair && keys.fate == KeyPairFate::Kept;
            if (generating && !keysLeft) journal_.keysRemoved();  // none made, or removed again
            if (created.error() == pkcs11Error(CKR_CANCEL)) return CommandOutcome::Cancelled;
            journal_.failureCode(static_cast<std::uint32_t>(created.error().value));
            std::string message = createRequestFailureMessage(created.error());
            if (keysLeft) message += "\n" + formatMessage(kKeysLeftMessage, {*container, std::string()});
            errorBox(ui_, message);
            return CommandOutcome::Failed;
        }
        journal_.keysMade();
        requestBytes_ = *created;
        return {};
    }

    Next renderForm() {
        form_ = renderRequestForm(ui_, *requestBytes_);
        if (!form_) return discardKeys(CommandOutcome::Failed);
        return {};
    }

    // The form window: the user signs and sends there (or abandons it).
    Next send() {
        const RequestContext request{state_.containerName, token_, marker_, requestBytes_};
        RequestFormActions actions(ui_, request, context_.operatorContext, &journal_);
        FormWindowOptions options;
        options.mode = FormMode::Request;
        options.agentMode = context_.operatorContext.agentMode;
        const FormResult result = context_.windows.showForm(form_->path(), options, actions);
        form_.reset();  // the form file goes here
        if (result == FormResult::Ok) {
            sent_ = true;
            login_.reset();  // the keys are the holder's now
            autoEnroll_ = actions.autoEnrollRequested();
            return {};
        }
        if (actions.sendAnswerLost()) {
            // It may be with the CA: its keys are the only way to use the
            // certificate that may come. The user was told when it happened.
            state_.keysFate = KeyPairFate::SendUnknown;
            login_.reset();
            return CommandOutcome::Cancelled;
        }
        // A signal closed the form: said and recorded as a break-off, as at
        // any other step, not as the user's decision not to sign.
        if (cancellation::requested()) return cancelled();
        journal_.formAbandoned(abandonSentence(options.mode, options.agentMode));
        return discardKeys(CommandOutcome::Cancelled);
    }

    Next waitForCertificate() {
        if (!autoEnroll_) {
            infoBox(ui_, kRequestSentMessage);
            return CommandOutcome::RequestSent;
        }
        if (!waitForIssue(ui_, marker_, context_.issueWait)) {
            warningBox(ui_, kIssueCancelledMessage);
            return CommandOutcome::IssueNotCompleted;
        }
        journal_.issued();
        return {};
    }

    CommandOutcome certificate() { return getCertificate(context_, marker_, token_, journal_); }

    CommandOutcome cancelled() {
        warningBox(ui_, kInterruptedMessage);
        if (form_) form_.reset();
        if (!sent_ && state_.generatedKeys && state_.keysFate == KeyPairFate::InUse)
            return discardKeys(CommandOutcome::Cancelled);
        return CommandOutcome::Cancelled;
    }

    // A request that never reached the request system leaves no keys behind;
    // the login made for it is still held, so no PIN is asked again.
    CommandOutcome discardKeys(CommandOutcome outcome) {
        const Status removed = destroyGeneratedKeyPair(ui_, *connector_, *state_.generatedKeys);
        login_.reset();
        context_.windows.tokenContentsChanged(token_->slotDescription, token_->slot);
        if (removed) {
            state_.keysFate = KeyPairFate::Destroyed;
            journal_.keysRemoved();
            return outcome;
        }
        state_.keysFate = KeyPairFate::Kept;
        errorBox(ui_, formatMessage(kKeysLeftMessage,
                                    {state_.containerName, ": " + tokenFailureText(removed.error())}));
        return CommandOutcome::Failed;
    }

    WizardCommandContext& context_;
    Interaction& ui_;
    const std::string& marker_;
    std::shared_ptr<const tokenInfo> token_;
    WizardState& state_;
    EnrollmentRecorder& journal_;

    std::optional<GeneratedKeyPair> earlierKeys_;  // starting over: the earlier request's keys
    std::string earlierToken_;
    std::shared_ptr<remoteRequestData> description_;
    std::optional<NameComponents> subject_;
    std::shared_ptr<PKCSConnector> connector_;
    std::shared_ptr<TokenSession> login_;  // held from key generation until the request is settled
    std::shared_ptr<const std::string> requestBytes_;
    std::optional<RenderedForm> form_;
    bool autoEnroll_ = false;
    bool sent_ = false;
};

}  // namespace

CommandOutcome createRequest(WizardCommandContext& context, const std::string& marker,
                             std::shared_ptr<const tokenInfo> token, WizardState& state) {
    return runRecorded(context, marker, [&](WizardCommandContext& tapped, EnrollmentRecorder& journal) {
        return RequestFlow(tapped, marker, std::move(token), state, journal).run();
    });
}

}  // namespace quorvex
