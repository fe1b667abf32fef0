#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "forms/BerElement.h"

namespace quorvex {

// Pieces the request form and the certificate form write alike. Everything
// appended is UTF-8; the finished document is converted to windows-1251.

// The "rdn-attr" elements of a DER Name inside "<rdn>".
void appendNameRdn(std::string& out, std::string_view nameDer);

// One entry of an extension list.
struct ExtensionEntry {
    std::string oid;
    bool critical = false;
    std::string_view value;  // the content of the extension's OCTET STRING
};

// The entries of a series of `Extension` elements (the content of an
// `Extensions` SEQUENCE). An entry without an OID ends the list.
std::vector<ExtensionEntry> extensionEntries(std::string_view content);

// The parts of a SubjectPublicKeyInfo the forms show.
struct PublicKeyParts {
    std::string algorithmOid;
    std::string_view parameters;  // the element after the OID, if any
    int unusedBits = 0;
    std::string_view key;  // the BIT STRING's bits: the element holding the key
};
PublicKeyParts publicKeyParts(std::string_view spkiDer);

}  // namespace quorvex
