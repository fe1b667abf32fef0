/*
 * Renders a broken-down UTC time as a Russian date with the month name in the genitive, either
 * from a std::tm directly or from an OpenSSL ASN1_TIME converted first.
 */
#include "forms/CertificateDate.h"

#include <openssl/asn1.h>

#include <cstdio>

namespace quorvex {
namespace {

constexpr const char* kMonths[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                   "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

}  // namespace

std::string formatCertificateDate(const std::tm& utc) {
    // A month index outside 0 to 11 falls back to the first name, which keeps the array read in
    // bounds.
    const int month = utc.tm_mon >= 0 && utc.tm_mon < 12 ? utc.tm_mon : 0;
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%d %s %04d г. %02d:%02d:%02d UTC", utc.tm_mday, kMonths[month],
                  utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

std::optional<std::string> formatCertificateDate(const ASN1_TIME* time) {
    if (!time) return std::nullopt;
    std::tm utc{};
    if (!ASN1_TIME_to_tm(time, &utc)) return std::nullopt;
    return formatCertificateDate(utc);
}

}  // namespace quorvex
