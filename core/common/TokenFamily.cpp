/*
 * Holds one constant row of facts per token family and the lookups over them. The rows are ordered
 * by family number, which a compile-time check enforces. findTokenFamily therefore reaches a row
 * by range-checking the number and subtracting one. traitsOf does the same but aborts on a miss,
 * and familyByCommandName scans the rows in order. Signing-tool texts come from small per-family
 * functions that the rows point to; each ignores the inputs it does not need.
 */
#include "common/TokenFamily.h"

#include <array>
#include <cstdlib>

namespace quorvex {
namespace {

// Aktiv's older Rutoken packages install under /opt.
constexpr std::string_view kAktivFolders[] = {"/opt/aktivco/rutokenecp/x86_64",
                                              "/opt/aktivco/rutokenecp/amd64"};

// Only an exact match of the model field picks the second-generation text; a missing or any other
// model gets the general one, and the hardware version is never read.
std::string jacartaSigningTool(const std::optional<std::string>& model16,
                               const std::optional<std::uint8_t>&) {
    if (model16 && *model16 == "JaCarta GOST 2.0")
        return "«Криптотокен 2 ЭП» в составе изделия «JaCarta ГОСТ»";
    return "«Криптотокен» в составе изделия «JaCarta ГОСТ»";
}

// A known major below 30, for example 20, gives the older model's text; 30 and up, or no version
// at all, gives the newer one; the model field is ignored.
std::string rutokenSigningTool(const std::optional<std::string>&,
                               const std::optional<std::uint8_t>& hardwareMajor) {
    // Rutoken ECP 3.0 reports hardware version 30 and up; an unknown one is the current model.
    if (hardwareMajor && *hardwareMajor < 30) return "«Рутокен ЭЦП 2.0»";
    return "«Рутокен ЭЦП 3.0»";
}

// The same text for every token of this family; neither input is read.
std::string esmartSigningTool(const std::optional<std::string>&, const std::optional<std::uint8_t>&) {
    return "«ESMART Token ГОСТ на базе отечественной микросхемы MIK51SC72DV6»";
}

// std::array deduces its size from the initializers, so adding a row needs no size change, but the
// families must still run 1, 2, 3 in row order for the check below.
constexpr std::array kFamilies = {
    TokenFamilyTraits{
        .family = TokenFamily::JaCarta,
        .displayName = "JaCarta",
        .commandName = "jacarta",
        .journalName = "JaCarta",
        .libraryVariable = "QUORVEX_PKCS11_JACARTA",
        .libraryFile = "libjcPKCS11-2.so",
        .makerFolders = {},
        .factoryPin = "1357924680",
        .serialFormat = SerialFormat::AsReported,
        .carrierType = "SCARD_TYPE_JACARTA_PRO",
        .signingTool = jacartaSigningTool,
    },
    TokenFamilyTraits{
        .family = TokenFamily::Rutoken,
        .displayName = "Рутокен",
        .commandName = "rutoken",
        .journalName = "Rutoken",
        .libraryVariable = "QUORVEX_PKCS11_RUTOKEN",
        .libraryFile = "librtpkcs11ecp.so",
        .makerFolders = kAktivFolders,
        .factoryPin = "24681357",
        .serialFormat = SerialFormat::HexAsTenDecimalDigits,
        .carrierType = "SCARD_TYPE_RUTOKEN_ECP",
        .signingTool = rutokenSigningTool,
    },
    TokenFamilyTraits{
        .family = TokenFamily::Esmart,
        .displayName = "ESMART",
        .commandName = "esmart",
        .journalName = "ESMART",
        .libraryVariable = "QUORVEX_PKCS11_ESMART",
        .libraryFile = "libisbc_pkcs11_main.so",
        .makerFolders = {},
        .factoryPin = "24681357",
        .serialFormat = SerialFormat::AsReported,
        .carrierType = {},
        .signingTool = esmartSigningTool,
    },
};

// Row i is family number i + 1, so a family is found by its number and a
// missing or misplaced row does not compile.
constexpr bool rowsFollowTheNumbers() {
    for (std::size_t i = 0; i < kFamilies.size(); ++i)
        if (static_cast<std::size_t>(kFamilies[i].family) != i + 1) return false;
    return true;
}
static_assert(rowsFollowTheNumbers(), "one row per TokenFamily, in the order of their numbers");

}  // namespace

std::span<const TokenFamilyTraits> tokenFamilies() {
    return kFamilies;
}

const TokenFamilyTraits* findTokenFamily(TokenFamily family) {
    const auto number = static_cast<std::size_t>(family);
    // Number 0, or anything past the last row (for example 4 with three rows), gives nullptr.
    if (number < 1 || number > kFamilies.size()) return nullptr;
    return &kFamilies[number - 1];
}

const TokenFamilyTraits& traitsOf(TokenFamily family) {
    const TokenFamilyTraits* row = findTokenFamily(family);
    // Only a number cast from damaged data can miss; no caller passes one.
    if (!row) std::abort();
    return *row;
}

const TokenFamilyTraits* familyByCommandName(std::string_view name) {
    // Exact, case-sensitive comparison; the first matching row wins.
    for (const auto& row : kFamilies)
        if (row.commandName == name) return &row;
    return nullptr;
}

}  // namespace quorvex
