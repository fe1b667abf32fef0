// Fuzzes the request description as the get_subject call reads it: streamed,
// in pieces of whatever sizes the network hands over (the first input byte
// chooses them), held to its budget while it arrives. However the bytes are
// cut, the outcome and any refusal are those of reading the same document
// from a buffer.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "request/RequestDescription.h"

namespace {

int codeOf(const quorvex::Result<std::shared_ptr<quorvex::remoteRequestData>>& result) {
    return result ? 0 : static_cast<int>(result.error().value);
}

bool sameRefusal(const std::optional<quorvex::BudgetRefusal>& a,
                 const std::optional<quorvex::BudgetRefusal>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->input == b->input && a->limit == b->limit && a->entry == b->entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned seed = data[0];
    ++data;
    --size;

    quorvex::RequestDescriptionParser streamed;
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t at = 0; at < size;) {
        state = state * 1103515245u + 12345u;
        // Mostly small pieces, now and then a large one.
        const std::size_t piece = (state >> 16) % 8 == 0 ? 1 + (state >> 8) % 40000 : 1 + (state >> 8) % 64;
        const std::size_t n = std::min(piece, size - at);
        if (!streamed.feed(reinterpret_cast<const char*>(data) + at, n)) break;
        at += n;
    }
    const auto streamedResult = streamed.finish();

    quorvex::ASVariableBuffer body;
    if (!body.append(data, static_cast<std::int64_t>(size))) return 0;
    std::optional<quorvex::BudgetRefusal> refusal;
    const auto buffered = quorvex::parseRequestDescription(body, &refusal);
    // Below the byte bound the cut cannot matter (at the bound, where the
    // last piece begins decides how much was parsed before the refusal).
    if (size < (1u << 20) &&
        (codeOf(streamedResult) != codeOf(buffered) || !sameRefusal(streamed.refusal(), refusal)))
        std::abort();
    return 0;
}
