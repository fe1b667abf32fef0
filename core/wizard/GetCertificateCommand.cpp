#include "wizard/GetCertificateCommand.h"
#include "ui/BusySteps.h"

#include "common/RequestSystemError.h"
#include "crypto/Certificate.h"
#include "forms/FormRendering.h"
#include "reqsys/Endpoints.h"
#include "reqsys/TransportFailure.h"
#include "request/CertificationRequest.h"
#include "token/TokenObjectErrors.h"
#include "token/TokenObjects.h"
#include "token/TokenOperations.h"
#include "wizard/CertificateFormActions.h"
#include "wizard/EnrollmentRecorder.h"
#include "wizard/WizardMessages.h"

namespace quorvex {
namespace {

// The key the certificate belongs to is on the token: a public key whose
// identifier is the container name the request system sent back.
bool tokenHoldsKey(const WizardCommandContext& context, const tokenInfo* token,
                   const remoteCertificateData& data, std::unique_ptr<CertificateWriter>& writer) {
    if (!token || !data.container) return false;
    auto connector = findConnector(context.connectors, token->family);
    if (!connector || !connector->loaded()) return false;
    writer = std::make_unique<CertificateWriter>(*connector, token->slot, data);
    auto held = writer->holdsKey();
    return held && *held;
}

// The certificate is decoded and its public key compared with the
// container's key on the token before any form is built from it and before
// the PIN is asked: a certificate for another key, or one that does not
// decode, is never rendered or offered for confirmation.
Status certificateFitsKey(const WizardCommandContext& context, const tokenInfo& token,
                          const remoteCertificateData& data) {
    const auto certificate = data.certificate.empty() ? nullptr : Certificate::fromBytes(data.certificate);
    const auto certificatePoint = certificate ? certificatePublicKeyPoint(certificate->der()) : std::nullopt;
    if (!certificatePoint) return pkcs11Error(kErrorCertificateUndecodable);
    auto connector = findConnector(context.connectors, token.family);
    if (!connector || !connector->loaded()) return pkcs11Error(kErrorContainerKeyMissing);
    TokenSession session(*connector, token.slot);
    if (!session.isOpen()) return pkcs11Error(kErrorContainerKeyMissing);
    auto key = findPublicKey(*connector, session.handle(), data.container.value_or(""));
    if (!key || !key->has_value()) return pkcs11Error(kErrorContainerKeyMissing);
    // The point's size names the key's size; a token point of another size is another key.
    const GostAlgorithm algorithm =
        certificatePoint->size() == publicKeyPointSize(kGost2012_512) ? kGost2012_512 : kGost2012_256;
    auto tokenPoint = readPublicKeyPoint(*connector, algorithm, session.handle(), **key);
    if (!tokenPoint || *tokenPoint != *certificatePoint) return pkcs11Error(kErrorCertificateKeyMismatch);
    return {};
}

// Retires the marker, written ahead in the journal: a run that dies before
// the answer leaves the marker to be retired again. A marker the request
// system no longer accepts (403) is no longer live either.
bool retireMarker(Interaction& ui, const std::string& marker, EnrollmentRecorder& journal) {
    journal.retiring();
    const CallResult result = [&] {
        BusyScope busy(ui, kStepKillMarker);
        return callEndpoint(Endpoint::KillMarker, {{"marker", marker}});
    }();
    const bool retired = result.ok() || result.status == 403;
    std::string reason;
    if (!retired)
        reason = result.body && result.body->length() > 0
                     ? serverText(*result.body)
                     : std::string(requestSystemErrorText(result.code)) +
                           (!result.failure ? std::string() : "\n" + transportReasonText(result.failure));
    journal.markerRetired(retired, reason);
    if (!retired) warningBox(ui, formatMessage(kMarkerNotRetiredMessage, {reason}));
    return retired;
}

}  // namespace

CommandOutcome getCertificate(WizardCommandContext& context, const std::string& marker,
                              std::shared_ptr<const tokenInfo> token, EnrollmentRecorder& journal) {
    Interaction& ui = context.ui;
    const OperatorContext& op = context.operatorContext;

    if (!markerEntered(context, marker)) return CommandOutcome::Failed;

    // An earlier run wrote the certificate but its marker is still live.
    if (const auto& earlier = journal.earlier(); earlier && earlier->certificateWritten()) {
        if (!retireMarker(ui, marker, journal)) return CommandOutcome::Failed;
        infoBox(ui, kCertificateAlreadyWrittenMessage);
        return CommandOutcome::CertificateWritten;
    }

    auto fetched = fetchCertificateData(ui, marker, op.fields());
    if (!fetched) return CommandOutcome::Failed;
    const std::shared_ptr<remoteCertificateData> data = std::move(fetched).value();
    journal.certificateFetched(*data, token.get());

    std::unique_ptr<CertificateWriter> writer;
    if (!tokenHoldsKey(context, token.get(), *data, writer)) {
        errorBox(ui, kKeyContainerNotFoundMessage);
        return CommandOutcome::Failed;
    }
    if (Status fits = certificateFitsKey(context, *token, *data); !fits) {
        journal.failureCode(fits.error().value);
        errorBox(ui, formatMessage(kCertificateCannotBeWrittenMessage,
                                   {writer->container(), tokenFailureText(fits.error())}));
        return CommandOutcome::Failed;
    }
    // Receipt is confirmed at the CA only for a certificate that can be
    // written: the PIN is asked and the container checked now, and the
    // session stays logged in for the write.
    if (Status ready = writer->prepare(ui); !ready) {
        if (ready.error() == pkcs11Error(CKR_CANCEL)) return CommandOutcome::Cancelled;
        journal.failureCode(ready.error().value);
        errorBox(ui, formatMessage(kCertificateCannotBeWrittenMessage,
                                   {writer->container(), tokenFailureText(ready.error())}));
        return CommandOutcome::Failed;
    }

    {
        auto form = renderCertificateForm(ui, data->certificate);
        if (!form) return CommandOutcome::Failed;
        CertificateFormActions actions(ui, marker, op);
        FormWindowOptions options;
        options.mode = FormMode::Certificate;
        options.agentMode = op.agentMode;
        options.formSigned = data->certificateFormSigned;
        if (context.windows.showForm(form->path(), options, actions) != FormResult::Ok) {
            journal.formAbandoned(abandonSentence(options.mode, options.agentMode));
            return CommandOutcome::Cancelled;
        }
    }  // the form file goes here
    journal.certificateFormConfirmed();

    if (Status written = writer->write(ui); !written) {
        if (written.error() == pkcs11Error(CKR_CANCEL)) return CommandOutcome::Cancelled;
        journal.failureCode(written.error().value);
        infoBox(ui, formatMessage(kCertificateWriteFailedMessage,
                                  {tokenFailureText(written.error(), writer->container())}));
        return CommandOutcome::Failed;
    }
    infoBox(ui, kCertificateWrittenMessage);
    context.windows.tokenContentsChanged(token->slotDescription, token->slot);
    journal.certificateWritten(*data, token.get());

    // Only now may the marker go: every earlier failure leaves it for a retry.
    if (!retireMarker(ui, marker, journal)) return CommandOutcome::Failed;
    return CommandOutcome::CertificateWritten;
}

CommandOutcome getCertificate(WizardCommandContext& context, const std::string& marker,
                              std::shared_ptr<const tokenInfo> token) {
    return runRecorded(context, marker, [&](WizardCommandContext& tapped, EnrollmentRecorder& journal) {
        return getCertificate(tapped, marker, std::move(token), journal);
    });
}

}  // namespace quorvex
