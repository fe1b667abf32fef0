#pragma once
#include <string_view>

#include "common/Result.h"

namespace quorvex {

// Error codes of request-system calls; 0 is success.
enum RequestSystemError : int {
    kRsOk = 0,
    kRsBadXml = 1,
    kRsWrongSmsCode = 2,
    kRsWrongMarker = 3,
    kRsConnectionFailed = 4,
    kRsNotFound = 5,
    kRsMissingData = 6,
    kRsCorruptData = 7,
    kRsAccessDenied = 8,
    kRsSignatureFailed = 9,
    kRsNoValidityPeriod = 10,
    kRsBadValidityPeriod = 11,
    kRsServerError = 12,
};

// The Russian text of a code; empty for 0 and unknown codes.
std::string_view requestSystemErrorText(int code);
// The same for a failure; empty for one of another origin.
std::string_view requestSystemErrorText(const ErrorCode& error);

}  // namespace quorvex
