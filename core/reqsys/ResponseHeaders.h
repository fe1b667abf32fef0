#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reqsys/HttpClient.h"

namespace quorvex {

// The readers of a response's header lines, apart from the transport so that
// they can be checked against any bytes a server might send.

// One raw header line split at its first ":", name and value trimmed of
// characters up to the space; nothing for a line without ":" (a status line).
std::optional<pairValue> parseHeaderLine(std::string_view line);

// Some header "X-Autoenroll" has the value "yes" (both in any case).
bool autoEnrollRequested(const std::vector<pairValue>& headers);

// The value of the "CorrelationId" cookie: from the first "Set-Cookie" header
// (name in any case) whose value holds "CorrelationId", the text after its
// "=" up to the next ";". Nothing when no header has it, or when nothing
// stands where its value would begin.
std::optional<std::string> correlationIdCookie(const std::vector<pairValue>& headers);

}  // namespace quorvex
