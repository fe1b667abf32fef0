// Fuzzes the OID reader of the forms: any content octets give a dotted text
// of digits in linear time, and whenever OpenSSL accepts the octets as an
// OBJECT IDENTIFIER with arcs inside the reader's bound, both read the same.
#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "forms/OidText.h"

namespace {

bool longestArcWithin(std::string_view content, std::size_t groups) {
    std::size_t run = 0;
    for (char c : content) {
        if (++run > groups) return false;
        if (!(static_cast<unsigned char>(c) & 0x80)) run = 0;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::string text = quorvex::oidText(content);
    // Digits and dots only, besides the mark of a cut ("…").
    std::string plain = text;
    for (std::size_t at; (at = plain.find("…")) != std::string::npos;) plain.erase(at, 3);
    for (char c : plain)
        if ((c < '0' || c > '9') && c != '.') std::abort();

    if (size == 0 || size > 4096 || !longestArcWithin(content, 20) || (data[size - 1] & 0x80)) return 0;
    // The same octets as a DER OBJECT IDENTIFIER: tag, long-form length, content.
    std::vector<unsigned char> der = {0x06, 0x82, static_cast<unsigned char>(size >> 8),
                                      static_cast<unsigned char>(size & 0xFF)};
    der.insert(der.end(), data, data + size);
    if (size < 128)
        der = [&] {
            std::vector<unsigned char> shortForm = {0x06, static_cast<unsigned char>(size)};
            shortForm.insert(shortForm.end(), data, data + size);
            return shortForm;
        }();
    const unsigned char* p = der.data();
    ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
    if (!object) return 0;
    std::vector<char> theirs(8 * size + 64);
    const int n = OBJ_obj2txt(theirs.data(), static_cast<int>(theirs.size()), object, 1);
    ASN1_OBJECT_free(object);
    if (n > 0 && static_cast<std::size_t>(n) < theirs.size() && text != std::string(theirs.data(), n))
        std::abort();
    return 0;
}
