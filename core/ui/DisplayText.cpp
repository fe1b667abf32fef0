#include "ui/DisplayText.h"

#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// C0 and C1 controls and DEL, except the line break.
bool isRemovedControl(char16_t c) {
    if (c == u'\n') return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string displayText(std::string_view utf8, std::size_t limit) {
    const std::u16string wide = utf8ToUtf16(utf8);
    std::u16string kept;
    kept.reserve(std::min(wide.size(), limit ? limit : wide.size()));
    std::size_t characters = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        if (isRemovedControl(c)) continue;
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size();
        if (limit && characters + 1 == limit) {
            // One place left: it is the last if nothing else follows, else the ellipsis.
            std::size_t next = i + (pair ? 2 : 1);
            while (next < wide.size() && isRemovedControl(wide[next])) ++next;
            if (next < wide.size()) {
                kept.push_back(u'…');
                break;
            }
        }
        kept.push_back(c);
        if (pair) kept.push_back(wide[++i]);
        ++characters;
    }
    return utf16ToUtf8(kept);
}

}  // namespace quorvex
