#pragma once
#include <memory>
#include <optional>
#include <string>

#include "common/Result.h"
#include "reqsys/ResultDocuments.h"
#include "ui/Interaction.h"

namespace quorvex {

class Certificate;

// Confirms the certificate form: with the SMS code, or, when an operator
// certificate, an authorization token and a marker are all present, by
// signing the form's hash with the operator's key. Success when the request
// system accepted the confirmation. Every failure is shown, except a hash
// that decodes to nothing (RequestSystemError 7): the request system's
// refusals with their code, a missing hash as 6, a failed signature with the
// crypto layer's code.
Status signCertificateForm(Interaction& ui, const std::string& marker, const std::string& smsCode,
                           const Certificate* operatorCertificate,
                           const std::optional<std::string>& authToken);

// "/a/get_document_hash": the record, or the RequestSystemError shown; a
// missing input fails silently (systemError(EINVAL)) without a call.
Result<documentHashData> fetchDocumentHash(Interaction& ui, const Certificate* operatorCertificate,
                                           const std::string& marker, const std::string& authToken);

// "/a/set_document_sign": the RequestSystemError of a refusal after its
// message; a missing input fails silently (systemError(EINVAL)) without a call.
Status sendDocumentSignature(Interaction& ui, const Certificate* operatorCertificate,
                             const std::string& marker, const std::string& authToken,
                             const std::string& pdfFileUuid, const std::string& token,
                             const std::string& signatureBase64);

}  // namespace quorvex
