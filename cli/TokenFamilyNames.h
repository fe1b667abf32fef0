#pragma once
#include <optional>
#include <string_view>

#include "token/PKCSConnector.h"

namespace quorvex::cli {

// The families as the command line names them ("jacarta", "rutoken",
// "esmart"): in the tokens listing and in make-request's --family.
std::string_view familyName(TokenFamily family);
std::optional<TokenFamily> familyNamed(std::string_view name);

}  // namespace quorvex::cli
