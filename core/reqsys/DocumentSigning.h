#pragma once
#include <memory>
#include <optional>
#include <string>

#include "reqsys/ResultDocuments.h"
#include "ui/Interaction.h"

namespace quorvex {

class Certificate;

// Confirms the certificate form: with the SMS code, or, when an operator
// certificate, an authorization token and a marker are all present, by
// signing the form's hash with the operator's key. True when the request
// system accepted the confirmation; every failure is shown.
bool signCertificateForm(Interaction& ui, const std::string& marker, const std::string& smsCode,
                         const Certificate* operatorCertificate, const std::optional<std::string>& authToken);

// "/a/get_document_hash"; none (after its message) on failure, none silently
// when an input is missing.
std::optional<documentHashData> fetchDocumentHash(Interaction& ui, const Certificate* operatorCertificate,
                                                  const std::string& marker, const std::string& authToken);

// "/a/set_document_sign"; false (after its message) on refusal, false silently
// when an input is missing.
bool sendDocumentSignature(Interaction& ui, const Certificate* operatorCertificate, const std::string& marker,
                           const std::string& authToken, const std::string& pdfFileUuid,
                           const std::string& token, const std::string& signatureBase64);

}  // namespace quorvex
