/*
 * Runs expat over a result document, holding it to the result documents' budget and passing each
 * wanted element's text to store at the element's end. parse checks the size first, then feeds the
 * buffer in kChunkSize pieces to callbacks that share one local State pointing at the collector's
 * three functions. The first budget refusal stops the parser, later callbacks return at once, and
 * parse copies the outcome into the collector.
 */
#include "xml/ElementCollector.h"

#include <expat.h>

#include <algorithm>
#include <memory>

#include "common/AsciiText.h"
#include "common/ExpatPtr.h"

namespace quorvex {
namespace {

constexpr std::int64_t kChunkSize = 32768;

struct State {
    ElementCollector::Wanted* wanted;
    ElementCollector::Store* store;
    ElementCollector::Observe* observe;
    XML_Parser parser;
    const InputBudget& budget = inputBudget(BudgetedInput::ResultDocument);
    ASVariableBuffer text;
    bool collecting = false;
    bool textFailed = false;
    std::int64_t elements = 0;
    int depth = 0;
    std::optional<BudgetRefusal> refusal;

    // Keeps only the first bound hit and stops expat for good; the XML_Parse in progress then
    // reports an error, which parse also treats as failure.
    void refuse(BudgetLimit limit, std::string entry = {}) {
        if (!refusal) refusal = BudgetRefusal{BudgetedInput::ResultDocument, limit, std::move(entry)};
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char**) {
    auto* s = static_cast<State*>(user);
    if (s->refusal) return;
    // Depth is counted before the check, so exactly maxDepth levels pass and one more is refused;
    // elements are counted the same way.
    if (++s->depth > s->budget.maxDepth) return s->refuse(BudgetLimit::Depth);
    if (++s->elements > s->budget.maxElements) return s->refuse(BudgetLimit::Elements);
    if (*s->observe) (*s->observe)(name, true);
    if ((*s->wanted)(name)) s->collecting = true;
    // Every start empties the text, wanted or not, so a wanted element keeps only what follows its
    // last child's start.
    s->text.clear();
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    auto* s = static_cast<State*>(user);
    if (s->refusal) return;
    --s->depth;
    if ((*s->wanted)(name)) {
        if (s->collecting && s->text.length() > s->budget.maxTextBytes)
            return s->refuse(BudgetLimit::TextBytes, name);
        s->text.rewind();
        (*s->store)(name, s->text);
    }
    if (*s->observe) (*s->observe)(name, false);
    s->collecting = false;
}

void XMLCALL onText(void* user, const XML_Char* data, int length) {
    auto* s = static_cast<State*>(user);
    if (!s->collecting || length <= 0 || s->refusal) return;
    // One byte past the bound is kept, so the element's end can tell it was exceeded.
    if (s->text.length() > s->budget.maxTextBytes) return;
    // Appends up to maxTextBytes + 1 bytes in all. With a bound of 100, 98 bytes held and 10
    // offered, 3 go in, the length becomes 101 and onEnd refuses. A failed append only sets
    // textFailed.
    if (!s->text.append(data, std::min<std::int64_t>(length, s->budget.maxTextBytes + 1 - s->text.length())))
        s->textFailed = true;
}

}  // namespace

bool isTrueText(std::string_view text) {
    return equalsIgnoringCase(text, "1") || equalsIgnoringCase(text, "true") ||
           equalsIgnoringCase(text, "yes");
}

ElementCollector::ElementCollector(Wanted wanted, Store store, Observe observe)
    : wanted_(std::move(wanted)), store_(std::move(store)), observe_(std::move(observe)) {}

bool ElementCollector::parse(ASVariableBuffer& body) {
    ExpatParserPtr parser(XML_ParserCreate(nullptr));
    if (!parser) return false;
    refusal_.reset();
    State state{&wanted_, &store_, &observe_, parser.get()};
    // An oversized body is refused by its remaining size before any byte is fed.
    if (body.remaining() > state.budget.maxBytes) {
        refusal_ = BudgetRefusal{BudgetedInput::ResultDocument, BudgetLimit::Bytes, {}};
        return false;
    }
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);

    auto chunk = std::make_unique<char[]>(kChunkSize);
    bool ok = true;
    for (;;) {
        const std::int64_t n = body.read(chunk.get(), kChunkSize);
        if (n < 0) {
            ok = false;  // the body itself could not be read back
            break;
        }
        if (n == 0) break;
        // The chunk that empties the buffer goes in as final, so expat checks that the document is
        // complete; a body with nothing remaining ends the loop with no XML_Parse call.
        const bool last = body.remaining() == 0;
        if (XML_Parse(parser.get(), chunk.get(), static_cast<int>(n), last) == XML_STATUS_ERROR) {
            ok = false;
            break;
        }
        if (last) break;
    }
    textFailed_ = state.textFailed;
    refusal_ = state.refusal;
    return ok && !state.textFailed && !state.refusal;
}

}  // namespace quorvex
