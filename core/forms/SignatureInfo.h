#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// The signature of a signed structure (certificate or request) as the forms
// show it: the algorithm's OID and the last 64 bytes of the signature value
// in reverse order (last byte first), or all of them when there are fewer.
struct SignatureInfo {
    std::string algorithmOid;
    std::string reversedTail;
};

// Reads SEQUENCE { signed part, AlgorithmIdentifier, BIT STRING }; nothing
// when the structure has no third element or cannot be read.
std::optional<SignatureInfo> signatureInfo(std::string_view der);

}  // namespace quorvex
