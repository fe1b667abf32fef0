#pragma once
#include <fstream>
#include <iterator>
#include <string>

#include "xml/TextConversions.h"

namespace quorvex::test {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string formsFixture(const std::string& name) {
    return readFile(std::string(QUORVEX_TEST_DATA_DIR) + "/forms/" + name);
}

// Bytes from a hexadecimal text; blanks are skipped.
inline std::string hexBytes(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

}  // namespace quorvex::test
