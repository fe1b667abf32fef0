/*
 * Implements ASCII-only case folding and trimming that behave the same whatever the locale.
 */
#include "common/AsciiText.h"

namespace quorvex {
namespace {

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool blankOrControl(char c) {
    // Because of the cast, bytes 0x80 and above, such as UTF-8 sequences, compare above 0x20 and
    // are kept.
    return static_cast<unsigned char>(c) <= 0x20;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blankOrControl(text.front())) text.remove_prefix(1);
    while (!text.empty() && blankOrControl(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace quorvex
