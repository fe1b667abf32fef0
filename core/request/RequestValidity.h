#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace quorvex {

// A request-system date "2024-03-01 09:05:00+03:00" in the form the CA's
// name-value pairs take, "20240301090500+03:00"; nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> convertRequestDate(std::string_view text);

struct NameValuePair {
    std::string name;
    std::string value;  // UTF-8; sent as BMPString
};

// The CA's validity pairs: the start date (only together with a period or an
// expiration date), then either the period and its unit or the expiration
// date. Nothing, with kErrorInvalidDate, when a date that would be sent cannot
// be converted: such a request must not be made at all.
[[nodiscard]] Result<std::vector<NameValuePair>> requestNameValuePairs(
    const std::optional<std::string>& certStartDate, const std::optional<std::string>& certExpirationDate,
    const std::optional<std::string>& certPeriod);

// One `EnrollmentNameValuePair` { name BMPString, value BMPString }.
std::string encodeNameValuePair(const NameValuePair& pair);

}  // namespace quorvex
