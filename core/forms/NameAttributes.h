#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// One attribute of a distinguished name: its dotted OID and its value as text
// (UTF-8).
struct NameAttribute {
    std::string oid;
    std::string value;
};

// Every attribute of every RDN of a DER `Name`, in the Name's order. Character
// strings are decoded from their string type; any other value is shown as "#"
// followed by the hexadecimal DER of the value. An empty list when the bytes
// are not a Name.
std::vector<NameAttribute> nameAttributes(std::string_view nameDer);

// "%s=%s" per attribute with its general name (or the OID) and the value,
// joined by single blanks.
std::string nameOneLine(const std::vector<NameAttribute>& attributes);

}  // namespace quorvex
