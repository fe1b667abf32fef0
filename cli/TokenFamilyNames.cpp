/*
 * Converts between token families and their command-line names through the shared family table,
 * and joins every row's command or display name in table order for the --family choices and for
 * messages.
 */
#include "TokenFamilyNames.h"

namespace quorvex::cli {

std::string_view familyName(TokenFamily family) {
    const TokenFamilyTraits* row = findTokenFamily(family);
    // A family with no row in the table prints as unknown instead of failing.
    return row ? row->commandName : "unknown";
}

std::optional<TokenFamily> familyNamed(std::string_view name) {
    const TokenFamilyTraits* row = familyByCommandName(name);
    if (!row) return std::nullopt;
    return row->family;
}

std::string familyChoices() {
    std::string choices;
    for (const auto& row : tokenFamilies()) {
        // A separator goes before every name except the first, so an empty table gives an empty
        // string.
        if (!choices.empty()) choices += '|';
        choices += row.commandName;
    }
    return choices;
}

std::string familyDisplayNames() {
    std::string names;
    for (const auto& row : tokenFamilies()) {
        if (!names.empty()) names += ", ";
        names += row.displayName;
    }
    return names;
}

}  // namespace quorvex::cli
