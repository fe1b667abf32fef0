#pragma once
#include <string>
#include <string_view>

namespace quorvex::cli {

// A JSON string literal (quotes included) for UTF-8 text: quotes,
// backslashes and control characters escaped, other bytes as they are.
std::string jsonString(std::string_view text);

}  // namespace quorvex::cli
