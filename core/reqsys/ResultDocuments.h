#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// The record, or RequestSystemError 1 when the document is malformed or lacks "cert" or "container".
std::variant<std::shared_ptr<remoteCertificateData>, int> parseCertificateData(ASVariableBuffer& body);
bool parseClientVerification(ASVariableBuffer& body, verifyClientResult& record);
bool parseDocumentHash(ASVariableBuffer& body, documentHashData& record);
std::optional<std::string> parseVersionDocument(ASVariableBuffer& body);

}  // namespace quorvex
