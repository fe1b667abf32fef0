/*
 * Builds the pieces that the request form and the certificate form share, all from DER: the RDN
 * markup of a Name, the entry list of an Extensions content, and the parts of a
 * SubjectPublicKeyInfo. Each reads its input with readBerElement and readBerChildren and keeps
 * only what it can recognise. Any text taken from the certificate goes through formText before it
 * joins the markup.
 */
#include "forms/FormDocumentParts.h"

#include "forms/DisplayNames.h"
#include "forms/FormText.h"
#include "forms/NameAttributes.h"
#include "forms/OidText.h"

namespace quorvex {

// Each attribute becomes an rdn-attr element whose pki:id is the dotted OID, whose name is the
// display name (or the OID), and whose value is the attribute text. Bytes that are not a Name
// yield no attributes, so the output is just "<rdn></rdn>".
void appendNameRdn(std::string& out, std::string_view nameDer) {
    out += "<rdn>";
    for (const auto& attribute : nameAttributes(nameDer)) {
        out += "<rdn-attr pki:id=\"" + formText(attribute.oid) + "\">";
        out += "<name>" + formText(oidDisplayNameOrOid(attribute.oid)) + "</name>";
        out += "<value>" + formText(attribute.value) + "</value>";
        out += "</rdn-attr>";
    }
    out += "</rdn>";
}

std::vector<ExtensionEntry> extensionEntries(std::string_view content) {
    std::vector<ExtensionEntry> out;
    for (const auto& extension : readBerChildren(content)) {
        auto fields = readBerChildren(extension.content);
        // A malformed Extension ends the walk with break, so every entry after it is dropped as
        // well.
        if (fields.empty() || fields[0].tag != kTagOid) break;
        ExtensionEntry entry;
        entry.oid = oidText(fields[0].content);
        std::size_t next = 1;
        // The critical BOOLEAN is optional, so the value is found at index 1 without it and at
        // index 2 with it.
        if (next < fields.size() && fields[next].tag == kTagBoolean) {
            // Any nonzero first content byte reads as true; empty content leaves the flag false.
            entry.critical = !fields[next].content.empty() && fields[next].content[0] != 0;
            ++next;
        }
        // An Extension with nothing after its OID and flag keeps an empty value.
        if (next < fields.size()) entry.value = fields[next].content;
        out.push_back(std::move(entry));
    }
    return out;
}

// Unreadable input returns the defaults: an empty OID, no parameters, zero unused bits and an
// empty key.
PublicKeyParts publicKeyParts(std::string_view spkiDer) {
    PublicKeyParts parts;
    auto spki = readBerElement(spkiDer);
    if (!spki) return parts;
    auto fields = readBerChildren(spki->content);
    if (!fields.empty()) {
        auto algorithm = readBerChildren(fields[0].content);
        if (!algorithm.empty() && algorithm[0].tag == kTagOid)
            parts.algorithmOid = oidText(algorithm[0].content);
        // The whole element (tag, length and content) is kept, for example a NULL or a parameter
        // SEQUENCE.
        if (algorithm.size() > 1) parts.parameters = algorithm[1].whole;
    }
    if (fields.size() > 1 && !fields[1].content.empty()) {
        // The first content octet of the BIT STRING counts the unused bits; the key bytes follow
        // it.
        parts.unusedBits = static_cast<unsigned char>(fields[1].content[0]);
        parts.key = fields[1].content.substr(1);
    }
    return parts;
}

}  // namespace quorvex
