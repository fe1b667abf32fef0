/*
 * Carries out the request form's sign-and-send. It gathers the applicant's SMS code or the
 * operator's countersignature, builds the set_request fields from the request context, and sends
 * them while a busy step is shown. The journal is told of a send before it goes out and of how it
 * ended. The object keeps whether automatic issue was announced and whether an answer was lost,
 * and its accessors report these after the window closes.
 */
#include "wizard/RequestFormActions.h"
#include "ui/BusySteps.h"

#include "common/Base64.h"
#include "common/Cancellation.h"
#include "common/RequestSystemError.h"
#include "crypto/OperatorRequestSignature.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ServerSteps.h"
#include "token/TokenOperations.h"
#include "wizard/EnrollmentRecorder.h"
#include "wizard/WizardMessages.h"

namespace quorvex {

RequestFormActions::RequestFormActions(Interaction& ui, const RequestContext& request,
                                       const OperatorContext& op, EnrollmentRecorder* journal)
    : ui_(ui), request_(request), operator_(op), journal_(journal) {}

bool RequestFormActions::signAndSend() {
    std::optional<std::string> smsCode;
    if (!operator_.active()) {
        const std::string& marker = request_.marker;
        // The prompt gets a callback that asks the request system to send the code for this
        // marker; a prompt that returns no code ends the attempt with nothing sent.
        smsCode = ui_.askSmsCode([this, &marker] { return requestSmsCode(ui_, marker).ok(); });
        if (!smsCode) return false;
    }
    // Nothing goes out once the run has been asked to end.
    if (cancellation::requested()) return false;

    CallResult result;
    bool called = false;
    {
        BusyScope busy(ui_, kStepSetRequest);
        // A context without a token or request bytes is reported as a server error, and no call is
        // made.
        if (!request_.token || !request_.requestBytes) {
            result.code = RequestSystemError::ServerError;
        } else {
            const std::string& der = *request_.requestBytes;
            FieldValues fields;
            if (smsCode) fields["code"] = *smsCode;
            fields["marker"] = request_.marker;
            fields["key_type"] = request_.token->model;
            fields["key_serial"] = request_.token->serialNumber;
            fields["container"] = request_.containerName;
            fields["request"] = base64Encode(der);
            bool signatureFailed = false;
            if (operator_.active()) {
                if (auto hash = operator_.fields().thumbprintHex) fields["hash"] = *hash;
                auto signature = signRequestAsOperator(operator_.certificate.get(),
                                                       reinterpret_cast<const unsigned char*>(der.data()),
                                                       der.size(), &ui_);
                // A failed countersignature is only noted here; the send below is skipped, so the
                // request never goes out without it.
                if (signature)
                    fields["request_signed"] = *signature;
                else
                    signatureFailed = true;
            }
            if (auto token = operator_.authToken()) fields["authtoken"] = *token;

            if (signatureFailed) {
                result.code =
                    RequestSystemError::SignatureFailed;  // nothing is sent without the countersignature
            } else {
                // Written before the request goes out: a run that dies during
                // the send leaves it listed as possibly sent, keys kept.
                if (journal_) journal_->sending();
                result = callEndpoint(Endpoint::SetRequest, fields);
                called = true;
            }
        }
    }
    if (result.ok()) {
        if (journal_) journal_->requestSent();
        autoEnroll_ = result.autoEnroll;
        return true;
    }
    // When nothing was sent, or the answer is a 403 refusal, the request system holds nothing, so
    // only the ordinary failure report is shown.
    if (!called || result.status == 403) {
        if (called && journal_) journal_->sendRefused();
        reportFailure(ui_, Endpoint::SetRequest, result);
        return false;
    }
    // The window's own message first, then, once per window, what it means
    // for the request and its keys.
    std::string message =
        result.body && result.body->length() > 0
            ? serverText(*result.body)
            : failureText(Endpoint::SetRequest, result.code) + transportNote(ui_, result.failure);
    // The unknown-outcome note is added only on the first lost answer in this window. answerLost_
    // then stays set, so later failures show only their own text and mayHaveBeenSent reports true
    // from then on.
    if (!answerLost_) message += "\n" + formatMessage(kSendOutcomeUnknownMessage, {request_.containerName});
    answerLost_ = true;
    if (journal_) journal_->sendOutcomeUnknown();
    errorBox(ui_, message);
    return false;
}

}  // namespace quorvex
