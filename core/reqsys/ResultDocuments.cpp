/*
 * Reads the request system's XML answers by giving an ElementCollector a filter of element names
 * and a callback for each matching element. Each callback fills one record; after parsing, the
 * record is checked and returned or turned into a RequestSystemError. Element names match in any
 * case.
 */
#include "reqsys/ResultDocuments.h"

#include <array>
#include <initializer_list>

#include "common/AsciiText.h"
#include "common/RequestSystemError.h"
#include "xml/ElementCollector.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

ElementCollector::Wanted anyOf(std::initializer_list<std::string_view> names) {
    // The names are copied into a vector because the array behind an initializer_list ends with
    // the call, while the returned filter lives on in the collector.
    std::vector<std::string_view> list(names);
    return [list](std::string_view name) {
        for (auto n : list)
            if (equalsIgnoringCase(n, name)) return true;
        return false;
    };
}

// A wide text value: UTF-8 checked and repaired; an element without text leaves none.
std::optional<std::string> wideText(ASVariableBuffer& text) {
    // An empty element gives nothing, so an empty "container" or "version" counts as missing.
    if (text.length() == 0) return std::nullopt;
    return utf16ToUtf8(utf8ToUtf16(text.contents()));
}

}  // namespace

Result<std::shared_ptr<remoteCertificateData>> parseCertificateData(ASVariableBuffer& body,
                                                                    std::optional<BudgetRefusal>* refusal) {
    auto record = std::make_shared<remoteCertificateData>();
    bool haveCertificate = false;
    bool certificateTooLarge = false;
    const std::int64_t maxCertificateText = inputBudget(BudgetedInput::Certificate).maxTextBytes;
    ElementCollector collector(anyOf({"container", "cert", "cert_pdf_signed"}),
                               [&](std::string_view name, ASVariableBuffer& text) {
                                   if (equalsIgnoringCase(name, "container")) {
                                       record->container = wideText(text);
                                   } else if (equalsIgnoringCase(name, "cert")) {
                                       // An oversized certificate is only flagged, not stored. An
                                       // empty one is ignored and leaves haveCertificate unset
                                       // unless another "cert" has text.
                                       if (text.length() > maxCertificateText) {
                                           certificateTooLarge = true;
                                       } else if (text.length() > 0) {
                                           record->certificate = text.contents();
                                           haveCertificate = true;
                                       }
                                   } else if (isTrueText(text.contents())) {
                                       record->certificateFormSigned = true;
                                   }
                               });
    const bool parsed = collector.parse(body);
    if (refusal) {
        *refusal = collector.refusal();
        // The collector's own refusal takes precedence; the certificate's size is named only when
        // the collector reported none.
        if (!*refusal && certificateTooLarge)
            *refusal = BudgetRefusal{BudgetedInput::Certificate, BudgetLimit::Bytes, {}};
    }
    // Every failure here, including an over-budget certificate, is BadXml; only refusal tells
    // budget failures apart.
    if (!parsed || certificateTooLarge || !haveCertificate || !record->container)
        return requestSystemError(RequestSystemError::BadXml);
    return record;
}

Result<verifyClientResult> parseClientVerification(ASVariableBuffer& body) {
    verifyClientResult record;
    ElementCollector collector(
        anyOf({"agentMode", "clientAllowed"}), [&](std::string_view name, ASVariableBuffer& text) {
            // A false value returns early, so a later false element never clears a flag set by an
            // earlier true one.
            if (!isTrueText(text.contents())) return;
            (equalsIgnoringCase(name, "agentMode") ? record.agentMode : record.clientAllowed) = true;
        });
    if (!collector.parse(body)) return requestSystemError(RequestSystemError::BadXml);
    return record;
}

Result<documentHashData> parseDocumentHash(ASVariableBuffer& body) {
    documentHashData record;
    ElementCollector collector(anyOf({"b64Hash", "pdf_file_uuid", "token"}),
                               [&](std::string_view name, ASVariableBuffer& text) {
                                   std::string value = text.contents();
                                   // Unlike wideText, the raw text is kept even when empty, so an
                                   // empty element is present with an empty value. The else branch
                                   // is "token", the only name left.
                                   if (equalsIgnoringCase(name, "b64Hash"))
                                       record.hashBase64 = std::move(value);
                                   else if (equalsIgnoringCase(name, "pdf_file_uuid"))
                                       record.pdfFileUuid = std::move(value);
                                   else
                                       record.token = std::move(value);
                               });
    if (!collector.parse(body)) return requestSystemError(RequestSystemError::BadXml);
    return record;
}

Result<std::string> parseVersionDocument(ASVariableBuffer& body) {
    std::optional<std::string> version;
    ElementCollector collector(anyOf({"version"}),
                               [&](std::string_view, ASVariableBuffer& text) { version = wideText(text); });
    if (!collector.parse(body)) return requestSystemError(RequestSystemError::BadXml);
    // This is reached when "version" is absent or empty.
    if (!version) return requestSystemError(RequestSystemError::MissingData);
    return *version;
}

}  // namespace quorvex
