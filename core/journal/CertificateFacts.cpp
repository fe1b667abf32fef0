/*
 * Turns an OpenSSL certificate into the text fields the enrollment journal stores: thumbprint,
 * subject and issuer lines and common names, serial number in hex, and validity times. Each helper
 * gives nothing when its input is null or an OpenSSL call fails. The error queue is cleared on
 * those failures, so a missing field leaves no errors behind for later code.
 */
#include "journal/CertificateFacts.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <ctime>

#include "common/OpenSslPtr.h"
#include "crypto/Certificate.h"
#include "crypto/Thumbprint.h"

namespace quorvex {
namespace {

// RFC 4514 order and escaping, but UTF-8 kept as it is: the journal is read
// by people, and JSON carries any character.
std::optional<std::string> nameLine(const X509_NAME* name) {
    if (!name) return std::nullopt;
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio) return std::nullopt;
    // Starts from the RFC 2253 printing flags but drops the escaping of bytes above 0x7F, so UTF-8
    // characters are printed as they are.
    constexpr unsigned long kFlags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
    if (X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) {
        ERR_clear_error();
        return std::nullopt;
    }
    char* data = nullptr;
    // The memory BIO's data has no terminating NUL, so the reported length limits the copy. An
    // empty name gives an empty string, not nothing.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::optional<std::string> commonName(const X509_NAME* name) {
    // Searching after -1 finds the first common name only, and a name without one gives nothing.
    const int index = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
    if (index < 0) return std::nullopt;
    auto text = utf8Of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (!text) ERR_clear_error();
    return text;
}

std::optional<std::string> serialHex(const ASN1_INTEGER* serial) {
    if (!serial) return std::nullopt;
    // Goes through a BIGNUM so that BN_bn2hex gives uppercase hex without a 0x prefix: a serial of
    // 255 becomes "FF".
    FreedBy<BIGNUM, BN_free> number(ASN1_INTEGER_to_BN(serial, nullptr));
    OpenSslBytesPtr<char> hex(number ? BN_bn2hex(number.get()) : nullptr);
    if (!hex) {
        ERR_clear_error();
        return std::nullopt;
    }
    return std::string(hex.get());
}

std::optional<std::string> timeText(const ASN1_TIME* time) {
    std::tm utc{};
    if (!time || ASN1_TIME_to_tm(time, &utc) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    // timegm reads the broken-down time as UTC, which is how ASN1_TIME_to_tm fills it, and
    // journalTime prints it in the journal's UTC form.
    return journalTime(std::chrono::sys_seconds(std::chrono::seconds(::timegm(&utc))));
}

}  // namespace

void recordCertificateFacts(const Certificate& certificate, EnrollmentFacts& facts) {
    X509* x509 = certificate.x509();
    facts.certificateThumbprint = certificateThumbprintHex(&certificate);
    facts.certificateCommonName = commonName(X509_get_subject_name(x509));
    facts.certificateSubject = nameLine(X509_get_subject_name(x509));
    facts.certificateIssuer = nameLine(X509_get_issuer_name(x509));
    facts.certificateIssuerCommonName = commonName(X509_get_issuer_name(x509));
    facts.certificateSerial = serialHex(X509_get_serialNumber(x509));
    facts.certificateNotBefore = timeText(X509_get0_notBefore(x509));
    facts.certificateNotAfter = timeText(X509_get0_notAfter(x509));
}

}  // namespace quorvex
