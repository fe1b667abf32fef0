/*
 * Reads the major and minor numbers from dotted version texts and compares the program's own
 * version with the one the server announces.
 */
#include "startup/ProgramVersion.h"

#include <limits>

namespace quorvex {
namespace {

// Leading decimal digits of `text`, saturating instead of overflowing on
// absurdly long numbers from the server.
long leadingNumber(std::string_view text) {
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        const int digit = c - '0';
        // Since value*10+digit ≤ max exactly when value ≤ (max-digit)/10, this stops just before
        // overflow and returns the largest long instead.
        if (value > (std::numeric_limits<long>::max() - digit) / 10) return std::numeric_limits<long>::max();
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

VersionNumbers parseVersionNumbers(std::string_view text) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return {};
    return {leadingNumber(text.substr(0, dot)), leadingNumber(text.substr(dot + 1))};
}

bool isProgramCurrent(std::string_view own, std::string_view server) {
    const VersionNumbers mine = parseVersionNumbers(own);
    const VersionNumbers theirs = parseVersionNumbers(server);
    // "3.0" against "2.9" gives true on the major numbers alone. "2.5" against "2.10" compares 5
    // with 10 and gives false.
    if (mine.major != theirs.major) return mine.major > theirs.major;
    return mine.minor >= theirs.minor;
}

}  // namespace quorvex
