#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// Russian names of OIDs as the forms and the operator settings show them.
// Texts are UTF-8.

// Names of name attributes, extended key usages, access methods and
// certificate policies; nothing for an OID the table does not know.
std::optional<std::string> oidDisplayName(std::string_view oid);

// Names of public-key, signature and digest algorithms.
std::optional<std::string> algorithmDisplayName(std::string_view oid);

// Names of certificate extensions; the OID itself for one the table does not know.
std::string extensionDisplayName(std::string_view oid);

// The general name, or the OID when there is none.
inline std::string oidDisplayNameOrOid(std::string_view oid) {
    auto name = oidDisplayName(oid);
    return name ? *name : std::string(oid);
}
inline std::string algorithmDisplayNameOrOid(std::string_view oid) {
    auto name = algorithmDisplayName(oid);
    return name ? *name : std::string(oid);
}

}  // namespace quorvex
