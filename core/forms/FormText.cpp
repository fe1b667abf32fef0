#include "forms/FormText.h"

#include "ui/DisplayText.h"
#include "xml/TextConversions.h"

namespace quorvex {

std::string formText(std::string_view utf8) {
    // Names are printed as they are meant to read: no direction overrides or
    // invisible characters from a certificate reach the form.
    std::string clean = withoutInvisibleCharacters(utf8);
    for (char& c : clean) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') c = '?';
    }
    return xmlEscape(clean);
}

std::string formDocumentBytes(std::string_view utf8) {
    return utf8ToCp1251(utf8);
}

}  // namespace quorvex
