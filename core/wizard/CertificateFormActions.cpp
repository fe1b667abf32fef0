/*
 * Signs the certificate form, asking the holder's SMS code only when no operator is active;
 * success is judged by a fresh fetch of the certificate data.
 */
#include "wizard/CertificateFormActions.h"

#include "reqsys/DocumentSigning.h"
#include "reqsys/ServerSteps.h"

namespace quorvex {

CertificateFormActions::CertificateFormActions(Interaction& ui, std::string marker, const OperatorContext& op)
    : ui_(ui), marker_(std::move(marker)), operator_(op) {}

bool CertificateFormActions::signForm() {
    std::string smsCode;
    if (!operator_.active()) {
        auto code = ui_.askSmsCode([this] { return requestSmsCode(ui_, marker_).ok(); });
        if (!code) return false;
        smsCode = std::move(*code);
    }
    if (!signCertificateForm(ui_, marker_, smsCode, operator_.certificate.get(), operator_.authToken()))
        return false;
    const auto data = fetchCertificateData(ui_, marker_, operator_.fields());
    // A failed fetch counts as unsigned, as does a flag the request system still reports false.
    return data && data.value()->certificateFormSigned;
}

}  // namespace quorvex
