#pragma once
#include <fstream>
#include <iterator>
#include <string>

#include "common/Hex.h"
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
    std::string digits;
    for (char c : hex)
        if (hexDigitValue(c) >= 0) digits += c;
    digits.resize(digits.size() / 2 * 2);  // a lone last digit is left out
    return hexDecode(digits).value_or("");
}

}  // namespace quorvex::test
