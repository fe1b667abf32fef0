// Fuzzes the readers of response header lines: the line splitter, the
// "X-Autoenroll" check and the "CorrelationId" cookie. Input: header lines
// separated by line feeds. Every value read must lie within the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reqsys/ResponseHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<quorvex::pairValue> headers;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        if (auto header = quorvex::parseHeaderLine(std::string_view(text).substr(start, end - start))) {
            if (header->name.size() + header->value.value_or("").size() > end - start) std::abort();
            headers.push_back(std::move(*header));
        }
        start = end + 1;
    }
    (void)quorvex::autoEnrollRequested(headers);
    if (const auto cookie = quorvex::correlationIdCookie(headers)) {
        if (cookie->find(';') != std::string::npos || text.find(*cookie) == std::string::npos) std::abort();
    }
    return 0;
}
