/*
 * Builds the request form XML for a PKCS #10 request given as PEM, Base64 or DER text. Reading
 * works as in the certificate form: each DER candidate is offered to OpenSSL's request grammar,
 * the first one accepted is kept with exactly the bytes it consumed, and the error queue is
 * cleared. The form reads the stored DER again with the BER helpers. It takes the subject and key
 * by position in CertificationRequestInfo and sends each [0] attribute to a renderer chosen by its
 * OID. The signature comes from signatureInfo.
 */
#include "forms/X509Request.h"

#include <openssl/err.h>

#include "forms/DisplayNames.h"
#include "forms/ExtensionText.h"
#include "forms/FormDocumentParts.h"
#include "forms/FormNamespace.h"
#include "forms/FormText.h"
#include "forms/HexRenderings.h"
#include "forms/ObjectText.h"
#include "forms/OidText.h"
#include "forms/SignatureInfo.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// The attribute OIDs that requestFormXml renders specially. Any other OID is shown by its dotted
// text and a dump of its first value.
constexpr std::string_view kOsVersion = "1.3.6.1.4.1.311.13.2.3";
constexpr std::string_view kClientInformation = "1.3.6.1.4.1.311.21.20";
constexpr std::string_view kExtensionRequest = "1.2.840.113549.1.9.14";
constexpr std::string_view kCertificateExtensions = "1.3.6.1.4.1.311.2.1.14";
constexpr std::string_view kEnrollmentProvider = "1.3.6.1.4.1.311.13.2.2";
constexpr std::string_view kNameValuePairs = "1.3.6.1.4.1.311.13.2.1";

// BMPString content is big-endian UTF-16; it is turned into host UTF-16 first, then into UTF-8 for
// the form.
std::string bmpText(const BerElement& e) {
    return utf16ToUtf8(bigEndianUtf16ToUtf16(e.content));
}

// values are the attribute's SET members. Only the first is read, as an Extensions SEQUENCE whose
// content extensionEntries splits. An empty set still writes the name and an empty extensions
// element.
void appendExtensions(std::string& out, const std::vector<BerElement>& values) {
    out += "<name>Расширения сертификатов</name>";
    out += "<extensions>\n";
    if (!values.empty()) {
        int order = 0;
        for (const auto& extension : extensionEntries(values[0].content)) {
            out += "<extension pki:order=\"" + std::to_string(++order) + "\" pki:id=\"" +
                   formText(extension.oid) + "\" pki:critical=\"" + (extension.critical ? "yes" : "no") +
                   "\">";
            out += "<name>" + formText(extensionDisplayName(extension.oid)) + "</name>";
            out += "<value>" + formText(extensionText(extension.oid, extension.value)) + "</value>";
            out += "</extension>\n";
        }
    }
    out += "</extensions>\n";
}

// The first value is read as a SEQUENCE of a key-spec integer, a provider name as a BMPString, and
// a signature bit string. Each missing field leaves its element empty, but the element is still
// written.
void appendEnrollmentProvider(std::string& out, const std::vector<BerElement>& values) {
    std::vector<BerElement> fields;
    if (!values.empty()) fields = readBerChildren(values[0].content);
    out += "<name>CSP подачи заявок</name>";
    out += "<enrollment-provider>";
    out += "<key-spec>";
    if (!fields.empty()) {
        // Only the integer's first content byte is compared. 1 gives AT_KEYEXCHANGE, while 2, any
        // other byte or empty content gives AT_SIGNATURE.
        const bool exchange = !fields[0].content.empty() && fields[0].content[0] == 1;
        out += std::string("<value>") + (exchange ? "AT_KEYEXCHANGE" : "AT_SIGNATURE") + "</value>";
    }
    out += "</key-spec>";
    out += "<csp-name>";
    if (fields.size() > 1) out += "<value>" + formText(bmpText(fields[1])) + "</value>";
    out += "</csp-name>";
    out += "<csp-signature>";
    // A provider signature is shown whenever there is one (the first content
    // octet only counts unused bits); the wizard's own requests carry none.
    if (fields.size() > 2 && fields[2].content.size() > 1)
        out += "<value>" + wordsRendering(fields[2].whole) + "</value>";
    out += "</csp-signature>";
    out += "</enrollment-provider>";
}

// Unlike the other renderers, this writes nothing after the name when the set is empty. A value
// that is not a complete SEQUENCE of exactly two elements still gets its numbered, empty pair
// element, so the order numbers keep matching positions in the set.
void appendNameValuePairs(std::string& out, const std::vector<BerElement>& values) {
    out += "<name>Дополнительные параметры запроса</name>";
    if (values.empty()) return;
    out += "<name-value-pairs>\n";
    int order = 0;
    for (const auto& value : values) {
        out += "<name-value-pair pki:order=\"" + std::to_string(++order) + "\">\n";
        auto pair = readBerChildren(value.content);
        if (value.tag == kTagSequence && pair.size() == 2 && value.complete) {
            out += "<name>" + formText(bmpText(pair[0])) + "</name>";
            out += "<value>" + formText(bmpText(pair[1])) + "</value>";
        }
        out += "</name-value-pair>\n";
    }
    out += "</name-value-pairs>\n";
}

}  // namespace

// Reads like X509Certificate: the first candidate OpenSSL accepts wins, and how far p moves trims
// any trailing bytes from der_.
X509Request::X509Request(std::string_view text) {
    bool refused = false;
    for (auto& candidate : derCandidates(text)) {
        const auto* p = reinterpret_cast<const unsigned char*>(candidate.data());
        auto structure = readRequestStructure(&p, static_cast<long>(candidate.size()));
        if (!structure) {
            refused = true;
            continue;
        }
        request_ = std::move(structure);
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

// Gives nothing both without a request and when the stored DER does not yield the three required
// info fields: version, subject and key.
std::optional<std::string> X509Request::requestFormXml() const {
    if (!valid()) return std::nullopt;
    // CertificationRequestInfo: version, subject, public key, [0] attributes.
    std::vector<BerElement> info;
    if (auto request = readBerElement(der_)) {
        auto parts = readBerChildren(request->content);
        if (!parts.empty()) info = readBerChildren(parts[0].content);
    }
    // Indices 1 and 2 are used below, so three children are needed; the fourth, the attributes, is
    // optional.
    if (info.size() < 3) return std::nullopt;

    const std::string ns(kFormNamespace);
    std::string out;
    out.reserve(8192);
    out += "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\n";
    out += "<request xmlns=\"" + ns + "\" xmlns:pki=\"" + ns + "\">\n";
    // The version comes from OpenSSL's structure, not from info[0]; a stored 0 is shown as 1.
    const long version = structureVersion(*request_);
    out += "<version pki:value=\"" + std::to_string(version) + "\">" + std::to_string(version + 1) +
           "</version>\n";

    out += "<subject>";
    appendNameRdn(out, info[1].whole);
    out += "</subject>\n";

    // In this form the key algorithm appears only by its display name, with no pki:id attribute.
    const auto key = publicKeyParts(info[2].whole);
    out += "<subject-public-key-info>\n";
    out += "<public-key-algorithm>";
    out += "<name>" + formText(algorithmDisplayNameOrOid(key.algorithmOid)) + "</name>";
    out += "<parameters>" + elementDump(key.parameters) + "</parameters>";
    out += "<value pki:unused-bits=\"" + std::to_string(key.unusedBits) + "\">" + wordsRendering(key.key) +
           "</value>";
    out += "</public-key-algorithm>";
    out += "</subject-public-key-info>\n";

    out += "<attributes>\n";
    // 0xA0 is the implicit [0] tag of the attributes set. Any other element at position 3 means no
    // attributes are shown.
    if (info.size() > 3 && info[3].tag == 0xA0) {
        int order = 0;
        for (const auto& attribute : readBerChildren(info[3].content)) {
            // An attribute is SEQUENCE { OID, SET OF values }. One without a leading OID is
            // skipped and uses no order number.
            auto fields = readBerChildren(attribute.content);
            if (fields.empty() || fields[0].tag != kTagOid) continue;
            const auto oid = oidText(fields[0].content);
            // An attribute without its SET gets an empty value list, and each branch below handles
            // an empty list.
            const auto values =
                fields.size() > 1 ? readBerChildren(fields[1].content) : std::vector<BerElement>();
            out +=
                "<attribute pki:order=\"" + std::to_string(++order) + "\" pki:id=\"" + formText(oid) + "\">";
            if (oid == kOsVersion) {
                out += "<name>Версия ОС</name>";
                // The first value's content bytes are read as windows-1251 text, whatever their
                // tag.
                out +=
                    "<value>" + formText(values.empty() ? "" : cp1251ToUtf8(values[0].content)) + "</value>";
            } else if (oid == kClientInformation) {
                out += "<name>Сведения о клиенте</name>";
                out += "<value>" + (values.empty() ? "" : elementDump(values[0].whole)) + "</value>";
            } else if (oid == kExtensionRequest || oid == kCertificateExtensions) {
                appendExtensions(out, values);
            } else if (oid == kEnrollmentProvider) {
                appendEnrollmentProvider(out, values);
            } else if (oid == kNameValuePairs) {
                appendNameValuePairs(out, values);
            } else {
                out += "<name>" + formText(oid) + "</name>";
                out += "<value>" + (values.empty() ? "" : elementDump(values[0].whole)) + "</value>";
            }
            out += "</attribute>\n";
        }
    }
    out += "</attributes>\n";

    if (auto signature = signatureInfo(der_)) {
        out += "<signed-content>\n";
        // Shows only the algorithm's display name, without the algorithm element and OID that the
        // certificate form writes.
        out += "<signature-algorithm><name>" + formText(algorithmDisplayNameOrOid(signature->algorithmOid)) +
               "</name></signature-algorithm>\n";
        out += "<signature-value><value>" + trailingWords(signature->reversedTail) +
               "</value></signature-value>\n";
        out += "</signed-content>\n";
    }
    out += "</request>\n";
    return formDocumentBytes(out);
}

}  // namespace quorvex
