/*
 * Builds the rows of a certificate viewer from the certificate's X509 structure, reading each
 * field with OpenSSL and handing it to the display-text helpers. Each row pairs a fixed name with
 * the field's text, and extensions add one row each in the certificate's own order. A field that
 * cannot be read becomes an empty value, not a missing row; only a certificate with no X509 gives
 * no rows at all.
 */
#include "operator/CertificateViewFields.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "crypto/Certificate.h"
#include "crypto/Thumbprint.h"
#include "forms/CertificateDate.h"
#include "forms/DisplayNames.h"
#include "forms/ExtensionText.h"
#include "forms/HexRenderings.h"
#include "forms/NameAttributes.h"

namespace quorvex {
namespace {

std::string objectText(const ASN1_OBJECT* object) {
    char buffer[128];
    // The last argument asks for the dotted numeric form. A return of 128 or more means the text
    // was cut off, which gives an empty string, as a failure does.
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return n > 0 && n < static_cast<int>(sizeof buffer) ? std::string(buffer) : std::string();
}

std::string derOf(const X509_NAME* name) {
    const unsigned char* der = nullptr;
    std::size_t length = 0;
    // The name's DER encoding is read so that nameAttributes can split it; a failure gives an
    // empty string.
    if (X509_NAME_get0_der(const_cast<X509_NAME*>(name), &der, &length) != 1) return {};
    return std::string(reinterpret_cast<const char*>(der), length);
}

// One "Name = value" line per attribute, as the viewer's detail pane shows names.
std::string nameText(const X509_NAME* name) {
    std::string text;
    for (const auto& a : nameAttributes(derOf(name))) {
        // Lines are joined with "\n" and carry no trailing newline.
        if (!text.empty()) text += "\n";
        text += oidDisplayNameOrOid(a.oid) + " = " + a.value;
    }
    return text;
}

}  // namespace

std::vector<CertificateViewField> certificateViewFields(const Certificate& certificate) {
    std::vector<CertificateViewField> fields;
    X509* x = certificate.x509();
    if (!x) return fields;

    // The stored version counts from zero, so a stored 2 is shown as "V3".
    fields.push_back({"Версия", "V" + std::to_string(X509_get_version(x) + 1)});

    const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
    // The serial number's content bytes are passed raw, without the INTEGER tag and length.
    fields.push_back({"Серийный номер", serialText(std::string_view(
                                            reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                                            static_cast<std::size_t>(ASN1_STRING_length(serial))))});

    const X509_ALGOR* signatureAlgorithm = nullptr;
    // This is the algorithm in the certificate's outer signature field.
    X509_get0_signature(nullptr, &signatureAlgorithm, x);
    const ASN1_OBJECT* signatureOid = nullptr;
    X509_ALGOR_get0(&signatureOid, nullptr, nullptr, signatureAlgorithm);
    fields.push_back({"Алгоритм подписи", algorithmDisplayNameOrOid(objectText(signatureOid))});

    fields.push_back({"Издатель", nameText(X509_get_issuer_name(x))});
    // A bound that cannot be formatted shows as an empty value, and the row is still listed.
    fields.push_back({"Действителен с", formatCertificateDate(X509_get0_notBefore(x)).value_or("")});
    fields.push_back({"Действителен по", formatCertificateDate(X509_get0_notAfter(x)).value_or("")});
    fields.push_back({"Субъект", nameText(X509_get_subject_name(x))});

    const ASN1_OBJECT* keyOid = nullptr;
    // Only the key algorithm's OID is taken; a missing OID leaves the value empty.
    X509_PUBKEY_get0_param(const_cast<ASN1_OBJECT**>(&keyOid), nullptr, nullptr, nullptr,
                           X509_get_X509_PUBKEY(x));
    fields.push_back(
        {"Открытый ключ", keyOid ? algorithmDisplayNameOrOid(objectText(keyOid)) : std::string()});

    for (int i = 0; i < X509_get_ext_count(x); ++i) {
        X509_EXTENSION* ext = X509_get_ext(x, i);
        const std::string oid = objectText(X509_EXTENSION_get_object(ext));
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(ext);
        // The extension's value is its content octets, the DER of the extension itself, which
        // extensionText interprets according to the OID.
        const std::string der(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                              static_cast<std::size_t>(ASN1_STRING_length(value)));
        fields.push_back({extensionDisplayName(oid), extensionText(oid, der)});
    }

    // Listed last, after every extension; the value is empty when no thumbprint can be computed.
    fields.push_back({"Отпечаток", certificateThumbprintHex(&certificate).value_or("")});
    return fields;
}

}  // namespace quorvex
