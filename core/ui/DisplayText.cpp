#include "ui/DisplayText.h"

#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// C0 and C1 controls and DEL, except the line break.
bool isRemovedControl(char32_t c) {
    if (c == U'\n') return false;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

enum class Visibility { Shown, Removed, LineBreak, Replaced };

// Unicode's format characters (general category Cf) and the invisible fillers:
// none of them is seen, and the bidirectional ones reorder what follows them,
// so "Общее имя" could be shown reversed.
Visibility visibility(char32_t c) {
    if (c == 0x2028 || c == 0x2029) return Visibility::LineBreak;
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return Visibility::Replaced;
    if (c == 0x00AD || c == 0x061C || c == 0x180E || c == 0xFEFF) return Visibility::Removed;
    if (c >= 0x0600 && c <= 0x0605) return Visibility::Removed;
    if (c == 0x06DD || c == 0x070F || c == 0x0890 || c == 0x0891 || c == 0x08E2) return Visibility::Removed;
    if (c >= 0x200B && c <= 0x200F) return Visibility::Removed;  // zero-width, joiners, LRM, RLM
    if (c >= 0x202A && c <= 0x202E) return Visibility::Removed;  // embeddings and overrides
    if (c >= 0x2060 && c <= 0x206F) return Visibility::Removed;  // word joiner, isolates, deprecated
    if (c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0) return Visibility::Removed;  // fillers
    if (c >= 0xFFF9 && c <= 0xFFFB) return Visibility::Removed;  // interlinear annotation
    if (c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F)) return Visibility::Removed;
    if ((c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A)) return Visibility::Removed;
    if (c >= 0xE0000 && c <= 0xE007F) return Visibility::Removed;  // tags
    return Visibility::Shown;
}

// The code points of UTF-16 text, a lone surrogate as itself.
template <typename Visit>
void forEachCodePoint(const std::u16string& wide, Visit visit) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        visit(c);
    }
}

void appendCodePoint(std::u16string& out, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// The text as code points after the invisible ones are dealt with.
std::u32string visibleCodePoints(std::string_view utf8, bool removeControls) {
    std::u32string out;
    forEachCodePoint(utf8ToUtf16(utf8), [&](char32_t c) {
        switch (visibility(c)) {
            case Visibility::Removed:
                return;
            case Visibility::LineBreak:
                c = U'\n';
                break;
            case Visibility::Replaced:
                c = 0xFFFD;
                break;
            case Visibility::Shown:
                break;
        }
        if (removeControls && isRemovedControl(c)) return;
        out.push_back(c);
    });
    return out;
}

}  // namespace

std::string withoutInvisibleCharacters(std::string_view utf8) {
    std::u16string kept;
    for (char32_t c : visibleCodePoints(utf8, false)) appendCodePoint(kept, c);
    return utf16ToUtf8(kept);
}

std::string displayText(std::string_view utf8, std::size_t limit) {
    const std::u32string shown = visibleCodePoints(utf8, true);
    std::u16string kept;
    kept.reserve(std::min(shown.size(), limit ? limit : shown.size()));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // One place left: it is the last if nothing else follows, else the ellipsis.
        if (limit && i + 1 == limit && i + 1 < shown.size()) {
            kept.push_back(u'…');
            break;
        }
        appendCodePoint(kept, shown[i]);
    }
    return utf16ToUtf8(kept);
}

}  // namespace quorvex
