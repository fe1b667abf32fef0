#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/InputBudgets.h"
#include "common/Result.h"
#include "common/VariableBuffer.h"

namespace quorvex {

// Answer of "/a/get_certificate".
struct remoteCertificateData {
    std::string certificate;               // the "cert" text: Base64 of DER, with or without PEM armour
    std::optional<std::string> container;  // UTF-8
    bool certificateFormSigned = false;
};

// Answer of "/a/cert_verify"; authToken is set by the caller from the login.
struct verifyClientResult {
    bool agentMode = false;
    bool clientAllowed = false;
    std::optional<std::string> authToken;
};

// Answer of "/a/get_document_hash".
struct documentHashData {
    std::optional<std::string> hashBase64;
    std::optional<std::string> pdfFileUuid;
    std::optional<std::string> token;
};

// The readers of the request system's answers. A document that is not well
// formed is RequestSystemError 1.

// The record; also error 1 when "cert" or "container" is missing, or when the
// document or its certificate exceeds its budget (then `refusal` says which).
Result<std::shared_ptr<remoteCertificateData>> parseCertificateData(
    ASVariableBuffer& body, std::optional<BudgetRefusal>* refusal = nullptr);
// The rights; authToken is left for the caller.
Result<verifyClientResult> parseClientVerification(ASVariableBuffer& body);
// What the document holds; a missing element is left absent.
Result<documentHashData> parseDocumentHash(ASVariableBuffer& body);
// The text of "version"; error 6 when there is none.
Result<std::string> parseVersionDocument(ASVariableBuffer& body);

}  // namespace quorvex
