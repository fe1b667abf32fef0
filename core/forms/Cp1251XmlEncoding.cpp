#include "forms/Cp1251XmlEncoding.h"

#include <libxml/encoding.h>

#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// libxml2's conversion contract: convert what fits, report the bytes used
// and made through the two lengths; -2 stops at a byte or character that
// cannot be converted, which is then the first one not used.
int fromCp1251(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
    if (!out || !outlen || !inlen) return -1;
    if (!in) {  // start of a conversion: nothing to set up
        *outlen = 0;
        *inlen = 0;
        return 0;
    }
    const unsigned char* p = in;
    const unsigned char* const end = in + *inlen;
    unsigned char* o = out;
    unsigned char* const outEnd = out + *outlen;
    int result = 0;
    for (; p < end; ++p) {
        const char16_t c = cp1251Character(*p);
        if (c == 0 && *p != 0) {
            result = -2;
            break;
        }
        const int size = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (outEnd - o < size) break;
        if (size == 1) {
            *o++ = static_cast<unsigned char>(c);
        } else if (size == 2) {
            *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(p - in);
    return result < 0 ? result : *outlen;
}

int toCp1251(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
    if (!out || !outlen || !inlen) return -1;
    if (!in) {
        *outlen = 0;
        *inlen = 0;
        return 0;
    }
    const unsigned char* p = in;
    const unsigned char* const end = in + *inlen;
    unsigned char* o = out;
    unsigned char* const outEnd = out + *outlen;
    int result = 0;
    while (p < end && o < outEnd) {
        const unsigned char lead = *p;
        int trailing;
        char32_t c;
        if (lead < 0x80) {
            trailing = 0, c = lead;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            trailing = 1, c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            trailing = 2, c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            trailing = 3, c = lead & 0x07;
        } else {
            result = -2;
            break;
        }
        // A character cut at the end of the chunk waits for the next one.
        if (end - p <= trailing) break;
        bool broken = false;
        for (int k = 1; k <= trailing; ++k) {
            if ((p[k] & 0xC0) != 0x80) {
                broken = true;
                break;
            }
            c = (c << 6) | (p[k] & 0x3F);
        }
        const int byte = broken ? -1 : cp1251ByteOf(c);
        if (byte < 0) {
            result = -2;
            break;
        }
        *o++ = static_cast<unsigned char>(byte);
        p += trailing + 1;
    }
    *outlen = static_cast<int>(o - out);
    *inlen = static_cast<int>(p - in);
    return result < 0 ? result : *outlen;
}

}  // namespace

void registerCp1251XmlEncoding() {
    // Made and registered in one: libxml2 looks registered names up before
    // iconv, keeps the handler and frees it with its own clean-up.
    xmlNewCharEncodingHandler("windows-1251", fromCp1251, toCp1251);
}

}  // namespace quorvex
