/*
 * Builds the certificate form, an XML document declared as windows-1251, from a certificate given
 * as PEM, Base64 or DER text. The constructor offers each DER candidate to OpenSSL's grammar until
 * one is accepted. It keeps that structure and exactly the bytes it consumed, then clears
 * OpenSSL's error queue. The form comes from two readings of those bytes. The version and validity
 * times come from the OpenSSL structure. The serial number, names, key and extensions are cut out
 * again by position in tbsFields, and the signature comes from signatureInfo.
 */
#include "forms/X509Certificate.h"

#include <openssl/err.h>

#include "forms/CertificateDate.h"
#include "forms/DisplayNames.h"
#include "forms/ExtensionText.h"
#include "forms/FormDocumentParts.h"
#include "forms/FormNamespace.h"
#include "forms/FormText.h"
#include "forms/HexRenderings.h"
#include "forms/ObjectText.h"
#include "forms/SignatureInfo.h"

namespace quorvex {
namespace {

// The TBSCertificate's fields, found by position after the optional version.
struct TbsFields {
    // Views into der_, so they live only as long as that string. Each one stays empty when its
    // element is missing.
    std::string_view serialContent;
    std::string_view issuer;
    std::string_view subject;
    std::string_view spki;
    std::string_view extensions;  // content of the Extensions SEQUENCE
};

// Steps through Certificate, then TBSCertificate, then its children by index, and leaves a field
// empty instead of failing. Example: a v1 certificate has serial, signature algorithm, issuer,
// validity, subject and key at indices 0 to 5, so i starts at 0. A [0] version moves every index
// up by one.
TbsFields tbsFields(std::string_view der) {
    TbsFields out;
    auto certificate = readBerElement(der);
    if (!certificate) return out;
    auto parts = readBerChildren(certificate->content);
    if (parts.empty()) return out;
    auto fields = readBerChildren(parts[0].content);
    std::size_t i = 0;
    // 0xA0 is the constructed context tag [0] that wraps the explicit version.
    if (i < fields.size() && fields[i].tag == 0xA0) ++i;  // version
    if (i < fields.size()) out.serialContent = fields[i++].content;
    // i is stepped even when the element is missing, so the later bounds checks stop the reading
    // instead of shifting the fields.
    ++i;  // signature algorithm
    if (i < fields.size()) out.issuer = fields[i++].whole;
    ++i;  // validity
    if (i < fields.size()) out.subject = fields[i++].whole;
    if (i < fields.size()) out.spki = fields[i++].whole;
    // The issuer and subject unique IDs may come before the extensions, so the remaining elements
    // are scanned for the explicit [3] wrapper (0xA3). If there is more than one, the last [3]
    // wins.
    for (; i < fields.size(); ++i) {
        if (fields[i].tag != 0xA3) continue;
        auto extensions = readBerElement(fields[i].content);
        if (extensions && extensions->tag == kTagSequence) out.extensions = extensions->content;
    }
    return out;
}

// A certificate is qualified when one of its issuer's common names holds no
// Latin letter: the CA names itself in Cyrillic only.
bool issuedByQualifiedCa(std::string_view issuerDer) {
    for (const auto& attribute : nameAttributes(issuerDer)) {
        if (attribute.oid != "2.5.4.3") continue;
        bool latin = false;
        for (char c : attribute.value) latin = latin || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!latin) return true;
    }
    return false;
}

}  // namespace

// refused records that an earlier candidate failed. The error queue is then cleared only when a
// failure may have left something on it. When no candidate is accepted, or there are none,
// certificate_ stays empty and valid() is false.
X509Certificate::X509Certificate(std::string_view text) {
    bool refused = false;
    for (auto& candidate : derCandidates(text)) {
        const auto* p = reinterpret_cast<const unsigned char*>(candidate.data());
        // The reader moves p past the one structure it read. Below, p minus the start gives the
        // certificate's length, so any bytes after it in the candidate are cut off.
        auto structure = readCertificateStructure(&p, static_cast<long>(candidate.size()));
        if (!structure) {
            refused = true;
            continue;
        }
        certificate_ = std::move(structure);
        // Keep only the certificate's own bytes.
        candidate.resize(
            static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(candidate.data())));
        der_ = std::move(candidate);
        // Only a refused reading leaves errors behind; the first use of the
        // error queue loads all of OpenSSL's error texts.
        if (refused) ERR_clear_error();
        return;
    }
    // The caller says in Russian that this is not one; OpenSSL's English
    // reason is not printed on its own.
    ERR_clear_error();
}

// Parses der_ again on every call, since no fields are cached.
std::vector<NameAttribute> X509Certificate::subjectAttributes() const {
    if (!valid()) return {};
    return nameAttributes(tbsFields(der_).subject);
}

std::optional<std::string> X509Certificate::certificateFormXml() const {
    if (!valid()) return std::nullopt;
    const auto fields = tbsFields(der_);
    const std::string ns(kFormNamespace);
    std::string out;
    out.reserve(8192);
    out += "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\n";
    out += "<certificate xmlns=\"" + ns + "\" xmlns:pki=\"" + ns + "\">\n";
    // pki:value holds the raw field and the element text holds the human number: a raw 2 (v3) is
    // shown as 3.
    const long version = structureVersion(*certificate_);
    out += "<version pki:value=\"" + std::to_string(version) + "\">" + std::to_string(version + 1) +
           "</version>\n";
    out += "<serial-number>" + serialText(fields.serialContent) + "</serial-number>\n";

    out += "<issuer>";
    appendNameRdn(out, fields.issuer);
    out += "</issuer>\n";

    out += "<validity>\n";
    // A date that cannot be formatted becomes an empty element, and the rest of the form is still
    // built.
    out += "<notBefore>" + formText(formatCertificateDate(notBefore(*certificate_)).value_or("")) +
           "</notBefore>\n";
    out += "<notAfter>" + formText(formatCertificateDate(notAfter(*certificate_)).value_or("")) +
           "</notAfter>\n";
    out += "</validity>\n";

    out += "<subject>";
    appendNameRdn(out, fields.subject);
    out += "</subject>\n";

    // The key parts come from the raw SPKI bytes, since OpenSSL never decoded the key.
    const auto key = publicKeyParts(fields.spki);
    out += "<subject-public-key-info>\n";
    out += "<public-key-algorithm>\n";
    out += "<algorithm pki:id=\"" + formText(key.algorithmOid) + "\">\n";
    out += "<name>" + formText(algorithmDisplayNameOrOid(key.algorithmOid)) + "</name>\n";
    out += "</algorithm>\n";
    out += "<parameters>" + elementDump(key.parameters) + "</parameters>\n";
    out += "<value pki:unused-bits=\"" + std::to_string(key.unusedBits) + "\">" + wordsRendering(key.key) +
           "</value>\n";
    out += "</public-key-algorithm>\n";
    out += "</subject-public-key-info>\n";

    out += "<extensions>\n";
    // Numbered from 1, in the order the extensions appear in the DER.
    int order = 0;
    for (const auto& extension : extensionEntries(fields.extensions)) {
        out += "<extension pki:order=\"" + std::to_string(++order) + "\" pki:id=\"" +
               formText(extension.oid) + "\" pki:critical=\"" + (extension.critical ? "yes" : "no") + "\">\n";
        out += "<name>" + formText(extensionDisplayName(extension.oid)) + "</name>";
        out += "<value>" + formText(extensionText(extension.oid, extension.value)) + "</value>";
        out += "</extension>\n";
    }
    out += "</extensions>\n";

    // signatureInfo reads the whole DER again. When it gives nothing, the signed-content element
    // is left out entirely.
    if (auto signature = signatureInfo(der_)) {
        out += "<signed-content>\n";
        out += "<signature-algorithm>";
        out += "<algorithm pki:id=\"" + formText(signature->algorithmOid) + "\">";
        out += "<name>" + formText(algorithmDisplayNameOrOid(signature->algorithmOid)) + "</name>";
        out += "</algorithm>";
        out += "</signature-algorithm>";
        out += "<signature-value><value>" + trailingWords(signature->reversedTail) +
               "</value></signature-value>\n";
        out += "</signed-content>\n";
    }

    out += "<attributes>\n";
    // Starting with std::string makes the + chain join strings instead of adding to a const char
    // pointer.
    out += std::string("<qualified pki:value=\"") + (issuedByQualifiedCa(fields.issuer) ? "yes" : "no") +
           "\" />\n";
    out += "</attributes>\n";
    out += "</certificate>\n";
    return formDocumentBytes(out);
}

}  // namespace quorvex
