#include "reqsys/ResponseHeaders.h"

#include "xml/ElementCollector.h"

namespace quorvex {
namespace {

std::string trimControls(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

std::optional<pairValue> parseHeaderLine(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return pairValue{trimControls(line.substr(0, colon)), trimControls(line.substr(colon + 1))};
}

bool autoEnrollRequested(const std::vector<pairValue>& headers) {
    for (const auto& h : headers)
        if (equalsNoCase(h.name, "X-Autoenroll") && h.value && equalsNoCase(*h.value, "yes")) return true;
    return false;
}

std::optional<std::string> correlationIdCookie(const std::vector<pairValue>& headers) {
    static constexpr std::string_view kName = "CorrelationId";
    for (const auto& h : headers) {
        if (!equalsNoCase(h.name, "Set-Cookie") || !h.value) continue;
        const std::string& v = *h.value;
        const auto at = v.find(kName);
        if (at == std::string::npos) continue;
        const std::size_t begin = at + kName.size() + 1;  // the name and its "="
        if (begin > v.size()) return std::nullopt;
        const auto end = v.find(';', begin);
        return v.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    return std::nullopt;
}

}  // namespace quorvex
