/*
 * Confirms a certificate form either with the SMS code or with a signature. signCertificateForm
 * uses confirmCertificateReceipt whenever the certificate, the token or the marker is missing.
 * Otherwise it fetches the document hash through GetDocumentHash, base64-decodes it and signs it
 * with the operator certificate's key. It then base64-encodes the signature and sends it through
 * SetDocumentSign, together with the pdf uuid and token from the hash record. Both calls send the
 * certificate thumbprint as "hash" and "cert" as the document type.
 */
#include "reqsys/DocumentSigning.h"
#include "ui/BusySteps.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/Base64.h"
#include "common/RequestSystemError.h"
#include "crypto/Certificate.h"
#include "crypto/HashSignature.h"
#include "crypto/Thumbprint.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ServerSteps.h"

namespace quorvex {

Result<documentHashData> fetchDocumentHash(Interaction& ui, const Certificate* operatorCertificate,
                                           const std::string& marker, const std::string& authToken) {
    const auto thumbprint = certificateThumbprintHex(operatorCertificate);
    // Inputs are checked before any call is made; a missing one gives EINVAL with no message
    // shown.
    if (!thumbprint || marker.empty() || authToken.empty()) return systemError(EINVAL);
    CallResult result;
    {
        BusyScope busy(ui, kStepGetDocumentHash);
        result = callEndpoint(
            Endpoint::GetDocumentHash,
            {{"hash", *thumbprint}, {"marker", marker}, {"document_type", "cert"}, {"auth_uuid", authToken}});
    }
    // Only a successful call with a body is parsed. A body that does not parse is shown as the
    // server's text, and the parse error is returned rather than a request system code.
    if (result.ok() && result.body) {
        auto record = parseDocumentHash(*result.body);
        if (record) return record;
        // Not a document: the server's words are shown as they came.
        result.body->rewind();
        reportFailure(ui, Endpoint::GetDocumentHash, result);
        return record.error();
    }
    reportFailure(ui, Endpoint::GetDocumentHash, result);
    // The code shown: 0, with no reason, for a 200 without a body.
    return requestSystemError(result.code);
}

Status sendDocumentSignature(Interaction& ui, const Certificate* operatorCertificate,
                             const std::string& marker, const std::string& authToken,
                             const std::string& pdfFileUuid, const std::string& token,
                             const std::string& signatureBase64) {
    const auto thumbprint = certificateThumbprintHex(operatorCertificate);
    if (!thumbprint || marker.empty() || authToken.empty() || pdfFileUuid.empty() || token.empty() ||
        signatureBase64.empty())
        return systemError(EINVAL);
    CallResult result;
    {
        BusyScope busy(ui, kStepSetDocumentSign);
        result = callEndpoint(Endpoint::SetDocumentSign, {{"hash", *thumbprint},
                                                          {"marker", marker},
                                                          {"document_type", "cert"},
                                                          {"auth_uuid", authToken},
                                                          {"pdf_file_uuid", pdfFileUuid},
                                                          {"token", token},
                                                          {"signature", signatureBase64}});
    }
    // An empty Status means success.
    if (result.ok()) return {};
    reportFailure(ui, Endpoint::SetDocumentSign, result);
    return requestSystemError(result.code);
}

Status signCertificateForm(Interaction& ui, const std::string& marker, const std::string& smsCode,
                           const Certificate* operatorCertificate,
                           const std::optional<std::string>& authToken) {
    // Without all three, signing is impossible, so the SMS code path confirms the form instead.
    if (!operatorCertificate || !authToken || authToken->empty() || marker.empty())
        return confirmCertificateReceipt(ui, marker, smsCode);

    const auto hashData = fetchDocumentHash(ui, operatorCertificate, marker, *authToken);
    if (!hashData) return hashData.error();
    // The server answered but sent no hash; this failure gets its own message and code.
    if (!hashData->hashBase64) {
        errorBox(ui, "Не найдены данные для подписи");
        return requestSystemError(RequestSystemError::MissingData);
    }
    const std::string hash = base64Decode(*hashData->hashBase64);
    // A hash that decodes to nothing fails with CorruptData and no message.
    if (hash.empty()) return requestSystemError(RequestSystemError::CorruptData);

    const auto signature = signHashWithCertificateKey(
        operatorCertificate, reinterpret_cast<const unsigned char*>(hash.data()), hash.size(), &ui);
    if (!signature) {
        // The crypto code is shown as eight hex digits, so 255 appears as 0x000000ff.
        char code[16];
        std::snprintf(code, sizeof code, "%08x", static_cast<std::uint32_t>(signature.error().value));
        errorBox(ui, std::string("Ошибка подписи документа 0x") + code);
        return signature.error();
    }
    const std::string encoded =
        base64Encode(std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size()));
    // A missing pdf uuid or token becomes an empty string, which sendDocumentSignature rejects
    // with EINVAL and no call.
    return sendDocumentSignature(ui, operatorCertificate, marker, *authToken,
                                 hashData->pdfFileUuid.value_or(""), hashData->token.value_or(""), encoded);
}

}  // namespace quorvex
