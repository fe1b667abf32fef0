#include "xml/ElementCollector.h"

#include <expat.h>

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
    ASVariableBuffer text;
    bool collecting = false;
    bool textFailed = false;
};

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char**) {
    auto* s = static_cast<State*>(user);
    if (*s->observe) (*s->observe)(name, true);
    if ((*s->wanted)(name)) s->collecting = true;
    s->text.clear();
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    auto* s = static_cast<State*>(user);
    if ((*s->wanted)(name)) {
        s->text.rewind();
        (*s->store)(name, s->text);
    }
    if (*s->observe) (*s->observe)(name, false);
    s->collecting = false;
}

void XMLCALL onText(void* user, const XML_Char* data, int length) {
    auto* s = static_cast<State*>(user);
    if (!s->collecting || length <= 0) return;
    if (!s->text.append(data, length)) s->textFailed = true;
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
    State state{&wanted_, &store_, &observe_};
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
        const bool last = body.remaining() == 0;
        if (XML_Parse(parser.get(), chunk.get(), static_cast<int>(n), last) == XML_STATUS_ERROR) {
            ok = false;
            break;
        }
        if (last) break;
    }
    textFailed_ = state.textFailed;
    return ok && !state.textFailed;
}

}  // namespace quorvex
