// The display texts over arbitrary DER: the first byte picks the extension
// whose sentence is made, the rest is the value. Every reader must stay
// within the bytes it is given.
#include <cstdint>
#include <string_view>

#include "forms/ExtensionText.h"
#include "forms/HexRenderings.h"
#include "forms/NameAttributes.h"
#include "forms/OidText.h"
#include "forms/SignatureInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr std::string_view kOids[] = {
        "2.5.29.15",
        "2.5.29.37",
        "2.5.29.14",
        "2.5.29.35",
        "2.5.29.31",
        "1.3.6.1.5.5.7.1.1",
        "2.5.29.16",
        "2.5.29.32",
        "1.2.643.100.111",
        "1.2.643.100.112",
        "1.2.643.100.114",
        "1.2.643.2.2.49.2",
        "1.3.6.1.4.1.311.21.7",
        "2.5.29.17",
        "2.5.29.19",
    };
    if (size == 0) return 0;
    const std::string_view value(reinterpret_cast<const char*>(data) + 1, size - 1);
    (void)quorvex::extensionText(kOids[data[0] % std::size(kOids)], value);
    (void)quorvex::nameOneLine(quorvex::nameAttributes(value));
    (void)quorvex::oidText(value);
    (void)quorvex::signatureInfo(value);
    (void)quorvex::elementDump(value);
    (void)quorvex::wordsRendering(value);
    return 0;
}
