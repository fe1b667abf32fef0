#pragma once
#include <openssl/types.h>

#include <ctime>
#include <optional>
#include <string>

namespace quorvex {

// "5 марта 2024 г. 09:07:03 UTC": the time in UTC, never converted to local time.
std::string formatCertificateDate(const std::tm& utc);

// The same for a certificate time (UTCTime or GeneralizedTime); nothing when
// the time is absent or cannot be read.
std::optional<std::string> formatCertificateDate(const ASN1_TIME* time);

}  // namespace quorvex
