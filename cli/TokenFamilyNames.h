#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/TokenFamily.h"

namespace quorvex::cli {

// The families as the command line names them (their rows' command names):
// in the tokens listing and in make-request's --family.
std::string_view familyName(TokenFamily family);
std::optional<TokenFamily> familyNamed(std::string_view name);
// Every family's command name, "jacarta|rutoken|esmart": the choices of --family.
std::string familyChoices();
// Every family's Russian name, "JaCarta, Рутокен, ESMART".
std::string familyDisplayNames();

}  // namespace quorvex::cli
