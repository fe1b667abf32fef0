// Fuzzes how a server's text becomes a message: whatever the bytes, what is
// shown is valid UTF-8 of at most 1,024 characters with no control character
// but the line break, and reading it from a body gives the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reqsys/Endpoints.h"
#include "ui/DisplayText.h"
#include "xml/TextConversions.h"

namespace {

void check(const std::string& shown) {
    if (quorvex::utf16ToUtf8(quorvex::utf8ToUtf16(shown)) != shown) std::abort();  // not valid UTF-8
    std::size_t characters = 0;
    for (unsigned char c : shown) {
        if ((c < 0x20 && c != '\n') || c == 0x7F) std::abort();
        characters += (c & 0xC0) != 0x80;
    }
    if (characters > quorvex::kMessageTextLimit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string shown = quorvex::displayText(text);
    check(shown);
    quorvex::ASVariableBuffer body;
    if (!body.append(text)) return 0;
    const std::string fromBody = quorvex::serverText(body);
    check(fromBody);
    if (fromBody != shown) std::abort();
    return 0;
}
