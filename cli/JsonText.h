#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvex::cli {

using JsonObject = nlohmann::ordered_json;

// The listing verbs' --json output: one array, one object per line, keys in
// insertion order, ": " and ", " between the parts; "[]" when empty. Text that
// is not UTF-8 is written with U+FFFD in place of the bad bytes.
std::string jsonListing(const std::vector<JsonObject>& entries);

}  // namespace quorvex::cli
