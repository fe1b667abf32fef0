#include "forms/SignatureInfo.h"

#include "forms/BerElement.h"
#include "forms/OidText.h"

namespace quorvex {

std::optional<SignatureInfo> signatureInfo(std::string_view der) {
    auto outer = readBerElement(der);
    if (!outer || outer->tag != kTagSequence) return std::nullopt;
    auto parts = readBerChildren(outer->content);
    if (parts.size() < 3) return std::nullopt;
    SignatureInfo info;
    auto algorithm = readBerChildren(parts[1].content);
    if (!algorithm.empty() && algorithm[0].tag == kTagOid) info.algorithmOid = oidText(algorithm[0].content);
    // The first content octet of a BIT STRING counts its unused bits; the
    // signature value follows it.
    std::string_view value = parts[2].content;
    if (parts[2].tag == kTagBitString && !value.empty()) value.remove_prefix(1);
    const std::size_t take = value.size() < 64 ? value.size() : 64;
    info.reversedTail.assign(value.rbegin(), value.rbegin() + static_cast<std::ptrdiff_t>(take));
    return info;
}

}  // namespace quorvex
