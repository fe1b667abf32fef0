#include "TokenFamilyNames.h"

#include <array>
#include <utility>

namespace quorvex::cli {
namespace {

constexpr std::array kFamilyNames = {
    std::pair{TokenFamily::JaCarta, std::string_view("jacarta")},
    std::pair{TokenFamily::Rutoken, std::string_view("rutoken")},
    std::pair{TokenFamily::Esmart, std::string_view("esmart")},
};

}  // namespace

std::string_view familyName(TokenFamily family) {
    for (const auto& [f, name] : kFamilyNames)
        if (f == family) return name;
    return "unknown";
}

std::optional<TokenFamily> familyNamed(std::string_view name) {
    for (const auto& [family, n] : kFamilyNames)
        if (n == name) return family;
    return std::nullopt;
}

}  // namespace quorvex::cli
