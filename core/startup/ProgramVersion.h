#pragma once
#include <string_view>

#include "common/BuildVersion.h"

namespace quorvex {

// The major and minor numbers of a dotted version text. Each is read as far as
// decimal digits go (no digits give 0); a text without a dot is 0.0; the third
// and later numbers are ignored.
struct VersionNumbers {
    long major = 0;
    long minor = 0;
};
VersionNumbers parseVersionNumbers(std::string_view text);

// Whether a program of version `own` may run while the request system
// announces `server`: a greater major number, or the same major and a minor
// number that is not smaller.
bool isProgramCurrent(std::string_view own, std::string_view server);

}  // namespace quorvex
