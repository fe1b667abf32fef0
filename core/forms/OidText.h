#pragma once
#include <string>
#include <string_view>

namespace quorvex {

// The dotted text of an OBJECT IDENTIFIER from its content octets (X.690):
// base-128 subidentifiers, the first split into the first two arcs. Arcs of
// up to 20 groups (140 bits, above any OID a registry hands out) are written
// in full; a longer arc is written "…", and content past 4 KiB is left out
// with a closing ".…", so the text takes time linear in the content. An
// unfinished last subidentifier is written as far as it goes; empty content
// gives an empty text.
std::string oidText(std::string_view content);

}  // namespace quorvex
