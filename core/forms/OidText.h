#pragma once
#include <string>
#include <string_view>

namespace quorvex {

// The dotted text of an OBJECT IDENTIFIER from its content octets (X.690):
// base-128 subidentifiers, the first split into the first two arcs. Arcs of
// any size are written in full. An unfinished last subidentifier is written
// as far as it goes; empty content gives an empty text.
std::string oidText(std::string_view content);

}  // namespace quorvex
