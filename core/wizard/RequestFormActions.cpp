#include "wizard/RequestFormActions.h"
#include "ui/BusySteps.h"

#include "common/Base64.h"
#include "common/RequestSystemError.h"
#include "crypto/OperatorRequestSignature.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ServerSteps.h"
#include "token/TokenOperations.h"

namespace quorvex {

RequestFormActions::RequestFormActions(Interaction& ui, const RequestContext& request,
                                       const OperatorContext& op)
    : ui_(ui), request_(request), operator_(op) {}

bool RequestFormActions::signAndSend() {
    std::optional<std::string> smsCode;
    if (!operator_.active()) {
        const std::string& marker = request_.marker;
        smsCode = ui_.askSmsCode([this, &marker] { return requestSmsCode(ui_, marker).ok(); });
        if (!smsCode) return false;
    }

    CallResult result;
    {
        BusyScope busy(ui_, kStepSetRequest);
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
                result = callEndpoint(Endpoint::SetRequest, fields);
                answerLost_ = answerLost_ || (!result.ok() && (result.status < 0 || result.status >= 500));
            }
        }
    }
    if (result.ok()) {
        autoEnroll_ = result.autoEnroll;
        return true;
    }
    reportFailure(ui_, Endpoint::SetRequest, result);
    return false;
}

}  // namespace quorvex
