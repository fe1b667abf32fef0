/*
 * Pulls single facts out of header lines: the name/value split itself, an auto-enrol flag and a
 * cookie value. Header names are compared without regard to case.
 */
#include "reqsys/ResponseHeaders.h"

#include "common/AsciiText.h"
#include "xml/ElementCollector.h"

namespace quorvex {
namespace {

std::string trimControls(std::string_view s) {
    return std::string(trimmed(s));
}

}  // namespace

std::optional<pairValue> parseHeaderLine(std::string_view line) {
    // Only the first colon splits the line: "Host: a:8080" gives name "Host" and value "a:8080".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return pairValue{trimControls(line.substr(0, colon)), trimControls(line.substr(colon + 1))};
}

bool autoEnrollRequested(const std::vector<pairValue>& headers) {
    for (const auto& h : headers)
        if (equalsIgnoringCase(h.name, "X-Autoenroll") && h.value && equalsIgnoringCase(*h.value, "yes"))
            return true;
    return false;
}

std::optional<std::string> correlationIdCookie(const std::vector<pairValue>& headers) {
    static constexpr std::string_view kName = "CorrelationId";
    for (const auto& h : headers) {
        if (!equalsIgnoringCase(h.name, "Set-Cookie") || !h.value) continue;
        const std::string& v = *h.value;
        const auto at = v.find(kName);
        if (at == std::string::npos) continue;
        const std::size_t begin = at + kName.size() + 1;  // the name and its "="
        // For "CorrelationId=abc; Path=/", begin lands on "a" and the result is "abc". When the
        // name ends the value, begin is one past the end and nothing is returned.
        if (begin > v.size()) return std::nullopt;
        const auto end = v.find(';', begin);
        return v.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    return std::nullopt;
}

}  // namespace quorvex
