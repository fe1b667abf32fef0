/*
 * Flattens a DER Name, a SEQUENCE of SETs of attribute SEQUENCEs, into a list of dotted OIDs with
 * text values, keeping the Name's order. The walk skips each malformed piece separately instead of
 * stopping: an RDN that is not a SET, and an attribute that is not a SEQUENCE or lacks an OID and
 * a value. nameOneLine joins such a list into one line using display names.
 */
#include "forms/NameAttributes.h"

#include "common/Hex.h"
#include "forms/BerElement.h"
#include "forms/DisplayNames.h"
#include "forms/OidText.h"
#include "ui/DisplayText.h"

namespace quorvex {
namespace {}  // namespace

std::vector<NameAttribute> nameAttributes(std::string_view nameDer) {
    std::vector<NameAttribute> out;
    auto name = readBerElement(nameDer);
    // Only an outer SEQUENCE is walked; anything else gives an empty list.
    if (!name || name->tag != kTagSequence) return out;
    for (const auto& rdn : readBerChildren(name->content)) {
        if (rdn.tag != kTagSet) continue;
        for (const auto& atv : readBerChildren(rdn.content)) {
            if (atv.tag != kTagSequence) continue;
            auto parts = readBerChildren(atv.content);
            // An attribute is skipped when it has fewer than two parts or its first part is not an
            // OID; the attributes next to it are still read.
            if (parts.size() < 2 || parts[0].tag != kTagOid) continue;
            NameAttribute attribute;
            attribute.oid = oidText(parts[0].content);
            // A name reads as written: no direction overrides or invisible characters.
            if (auto text = berStringText(parts[1]))
                attribute.value = withoutInvisibleCharacters(*text);
            else
                attribute.value = "#" + hexEncode(parts[1].whole);
            out.push_back(std::move(attribute));
        }
    }
    return out;
}

// Values are joined as they are, without escaping; an empty list gives an empty text.
std::string nameOneLine(const std::vector<NameAttribute>& attributes) {
    std::string out;
    for (const auto& attribute : attributes) {
        if (!out.empty()) out += ' ';
        out += oidDisplayNameOrOid(attribute.oid);
        out += '=';
        out += attribute.value;
    }
    return out;
}

}  // namespace quorvex
