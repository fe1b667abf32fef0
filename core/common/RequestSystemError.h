#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "common/Result.h"

namespace quorvex {

// Error codes of request-system calls; the numbers are the ones the user and
// the journal see, so they never change.
enum class RequestSystemError : int {
    Ok = 0,
    BadXml = 1,
    WrongSmsCode = 2,
    WrongMarker = 3,
    ConnectionFailed = 4,
    NotFound = 5,
    MissingData = 6,
    CorruptData = 7,
    AccessDenied = 8,
    SignatureFailed = 9,
    NoValidityPeriod = 10,
    BadValidityPeriod = 11,
    ServerError = 12,
};

inline constexpr std::size_t kRequestSystemErrorCount =
    static_cast<std::size_t>(RequestSystemError::ServerError) + 1;

inline ErrorCode requestSystemError(RequestSystemError code) {
    return {ErrorOrigin::RequestSystem, static_cast<int>(code)};
}

// The code a failure carries; none for a failure of another origin or an unknown number.
std::optional<RequestSystemError> requestSystemCode(const ErrorCode& error);

// The Russian text of a code; empty for Ok.
std::string_view requestSystemErrorText(RequestSystemError code);
// The same for a failure; empty for one of another origin or an unknown number.
std::string_view requestSystemErrorText(const ErrorCode& error);

}  // namespace quorvex
