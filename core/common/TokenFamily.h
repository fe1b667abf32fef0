#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvex {

// Which maker's library a token is reached through. The numbers are stored
// with every token and never change; a family's facts are its row in
// tokenFamilies().
enum class TokenFamily : int {
    JaCarta = 1,
    Rutoken = 2,
    Esmart = 3,
};

// What a token record made without naming its family holds.
inline constexpr TokenFamily kDefaultTokenFamily = TokenFamily::JaCarta;

// How a family's token reports its serial number and how people know it.
enum class SerialFormat {
    AsReported,             // the token's field, trimmed
    HexAsTenDecimalDigits,  // hexadecimal on the token, ten decimal digits on its case
};

// Everything the program knows of one family, in one row. Every layer reads
// its facts from here; adding a family is one enumerator and one row.
struct TokenFamilyTraits {
    TokenFamily family;
    // In Russian texts: "Библиотека токенов Рутокен: ...".
    std::string_view displayName;
    // On the command line (--family, the tokens listing) and for the software token.
    std::string_view commandName;
    // The journal's tokenFamily value; journals already written carry it.
    std::string_view journalName;
    // The variable that names the library by hand (empty: not installed).
    const char* libraryVariable;
    // The maker's PKCS #11 library file name.
    std::string_view libraryFile;
    // Folders of the maker's own packages besides the system's library folders.
    std::span<const std::string_view> makerFolders;
    // The user PIN the token leaves the factory with.
    std::string_view factoryPin;
    SerialFormat serialFormat;
    // The carrier type a request description names to demand this family, or empty.
    std::string_view carrierType;
    // The request's signing-tool text from the token's 16-byte model field and
    // the major number of its hardware version, each when known.
    std::string (*signingTool)(const std::optional<std::string>& model16,
                               const std::optional<std::uint8_t>& hardwareMajor);
};

// Every family, in the order their libraries are loaded and listed.
std::span<const TokenFamilyTraits> tokenFamilies();

// The row of a family; nullptr for a number no row has (a damaged record).
const TokenFamilyTraits* findTokenFamily(TokenFamily family);
// The row of a family that is known to be one of the enumerators.
const TokenFamilyTraits& traitsOf(TokenFamily family);
// The row whose command-line name is `name`, or nullptr.
const TokenFamilyTraits* familyByCommandName(std::string_view name);

}  // namespace quorvex
