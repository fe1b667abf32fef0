/*
 * Composes the two text lines the operator settings dialog shows for a certificate: its owner and
 * its validity period. Owner parts come from the subject's attributes, each passed through
 * windows-1251 and back. Dates are written with Russian month names from the certificate's
 * validity bounds. Both functions accept a null certificate or one without an X509.
 */
#include "operator/OperatorCertificateTexts.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdio>
#include <ctime>
#include <optional>

#include "common/OpenSslPtr.h"
#include "crypto/Certificate.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// The value of the last occurrence of an attribute in the subject, as the
// form documents show it (windows-1251: other characters become "?").
std::optional<std::string> lastAttribute(X509_NAME* name, int nid) {
    std::optional<std::string> value;
    // When an attribute occurs more than once, each later occurrence overwrites the earlier one,
    // so the last wins. An entry whose text cannot be read keeps the value found before it.
    for (int i = X509_NAME_get_index_by_NID(name, nid, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(name, nid, i)) {
        if (auto utf8 = utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i))))
            value = cp1251ToUtf8(utf8ToCp1251(*utf8));
    }
    return value;
}

std::optional<std::string> dateText(const ASN1_TIME* time) {
    static const char* const kMonths[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                          "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    std::tm t{};
    // The month check protects the index into kMonths. For example, tm_mon 2 selects the third
    // name, and tm_year 124 prints as 2024.
    if (!time || ASN1_TIME_to_tm(time, &t) != 1 || t.tm_mon < 0 || t.tm_mon > 11) return std::nullopt;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d %s %04d г. %02d:%02d:%02d UTC", t.tm_mday, kMonths[t.tm_mon],
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return std::string(buffer);
}

}  // namespace

std::string operatorOwnerText(const Certificate* certificate) {
    if (!certificate || !certificate->x509()) return "Сертификат не выбран";
    X509_NAME* subject = X509_get_subject_name(certificate->x509());
    const auto commonName = lastAttribute(subject, NID_commonName);
    const auto organization = lastAttribute(subject, NID_organizationName);
    const auto surname = lastAttribute(subject, NID_surname);
    const auto givenName = lastAttribute(subject, NID_givenName);
    std::string text = "Владелец: ";
    // The personal name is used only when both surname and given name exist. With neither it nor a
    // common name, the text is just the prefix, plus the organization if present.
    if (surname && givenName)
        text += *surname + " " + *givenName;
    else if (commonName)
        text += *commonName;
    if (organization) text += ", " + *organization;
    return text;
}

std::string operatorValidityText(const Certificate* certificate) {
    if (!certificate || !certificate->x509()) return {};
    const auto from = dateText(X509_get0_notBefore(certificate->x509()));
    const auto to = dateText(X509_get0_notAfter(certificate->x509()));
    // If either bound cannot be read, the whole line is empty and no half range is shown.
    if (!from || !to) return {};
    return "Действителен с " + *from + " по " + *to;
}

}  // namespace quorvex
