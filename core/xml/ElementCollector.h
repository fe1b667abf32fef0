#pragma once
#include <functional>
#include <string>
#include <string_view>

#include <optional>

#include "common/InputBudgets.h"
#include "common/VariableBuffer.h"

namespace quorvex {

// Reads a flat XML result document with expat, fed in 32 KiB chunks from a
// buffer's current position. For each element whose name the `wanted`
// predicate accepts (names are compared by the caller, usually without regard
// to case) the element's text is collected and handed to `store` at its end.
// The text after the last element start is what counts, as in flat documents.
// The document is held to the result documents' row of the budget table
// (bytes, one text, elements, depth) while it is read; past any bound the
// parse stops and fails, with refusal() saying which.
class ElementCollector {
public:
    using Wanted = std::function<bool(std::string_view name)>;
    using Store = std::function<void(std::string_view name, ASVariableBuffer& text)>;
    // Called for every element start and end, for readers that track nesting.
    using Observe = std::function<void(std::string_view name, bool start)>;

    ElementCollector(Wanted wanted, Store store, Observe observe = nullptr);

    // Extra bytes each chunk is fed to besides the parser (the digest of a description).
    [[nodiscard]] bool parse(ASVariableBuffer& body);

    // Set when a collected text could not be stored (spill file failure).
    bool textFailed() const { return textFailed_; }
    // Set when the document was refused for exceeding its budget.
    const std::optional<BudgetRefusal>& refusal() const { return refusal_; }

private:
    std::optional<BudgetRefusal> refusal_;
    Wanted wanted_;
    Store store_;
    Observe observe_;
    bool textFailed_ = false;
};

// The boolean convention: "1", "true" or "yes" in any case.
bool isTrueText(std::string_view text);

}  // namespace quorvex
