/*
 * Converts between blank-separated hexadecimal text and raw bytes so tests can write expected
 * encodings readably. bytesToHex writes uppercase pairs joined by single blanks, and hexToBytes
 * reads that form back unchanged.
 */
#pragma once
#include <string>
#include <string_view>

namespace quorvex::test {

// "30 03 02 01 01" <-> bytes, for readable expected encodings.
inline std::string hexToBytes(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                         : -1;
        // Blanks and any other non-digit are skipped, and a byte is completed on every second
        // digit, so "3 0" also gives 0x30.
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    // A digit left without a partner is dropped: "ABC" gives the single byte 0xAB.
    return out;
}

inline std::string bytesToHex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace quorvex::test
