#include "wizard/GetCertificateCommand.h"

#include "forms/FormRendering.h"
#include "reqsys/Endpoints.h"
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
                   const remoteCertificateData& data) {
    if (!token || !data.container) return false;
    auto connector = findConnector(context.connectors, token->family);
    if (!connector || !connector->loaded()) return false;
    TokenSession session(*connector, token->slot);
    if (!session.isOpen()) return false;
    auto key = findPublicKey(*connector, session.handle(), data.container);
    return key && key->has_value();
}

}  // namespace

CommandOutcome getCertificate(WizardCommandContext& context, const std::string& marker,
                              std::shared_ptr<const tokenInfo> token, EnrollmentRecorder& journal) {
    Interaction& ui = context.ui;
    const OperatorContext& op = context.operatorContext;

    if (!markerEntered(context, marker)) return CommandOutcome::Failed;

    auto fetched = fetchCertificateData(ui, marker, op.fields());
    if (!fetched) return CommandOutcome::Failed;
    const std::shared_ptr<remoteCertificateData> data = std::move(fetched).value();
    journal.certificateFetched(*data, token.get());

    if (!tokenHoldsKey(context, token.get(), *data)) {
        errorBox(ui, kKeyContainerNotFoundMessage);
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

    auto connector = findConnector(context.connectors, token->family);
    if (!connector) return CommandOutcome::Failed;
    switch (writeCertificate(ui, *connector, token->slot, *data)) {
        case CertificateWrite::Written:
            break;
        case CertificateWrite::Cancelled:
            return CommandOutcome::Cancelled;
        case CertificateWrite::Failed:
            return CommandOutcome::Failed;
    }
    context.windows.tokenContentsChanged(token->slotDescription, token->slot);
    journal.certificateWritten(*data);

    // Only now may the marker go: every earlier failure leaves it for a retry.
    // Its retirement failing changes nothing for the user.
    BusyScope busy(ui);
    journal.markerRetired(callEndpoint(Endpoint::KillMarker, {{"marker", marker}}).ok());
    return CommandOutcome::CertificateWritten;
}

CommandOutcome getCertificate(WizardCommandContext& context, const std::string& marker,
                              std::shared_ptr<const tokenInfo> token) {
    return runRecorded(context, marker, [&](WizardCommandContext& tapped, EnrollmentRecorder& journal) {
        return getCertificate(tapped, marker, std::move(token), journal);
    });
}

}  // namespace quorvex
