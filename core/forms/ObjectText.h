#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// The ways a certificate or request may be written: Base64 between
// "-----BEGIN" and "-----END" lines, bare Base64, or the DER bytes themselves.
// Returns the DER candidates in that order of preference; the caller keeps
// the first that decodes.
std::vector<std::string> derCandidates(std::string_view text);

}  // namespace quorvex
