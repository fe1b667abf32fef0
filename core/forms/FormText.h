#pragma once
#include <string>
#include <string_view>

namespace quorvex {

// A UTF-8 text made safe for a form document: the five XML special characters
// become character references, and control characters that XML cannot carry
// become "?", so no value taken from a certificate can break the document.
std::string formText(std::string_view utf8);

// The composed UTF-8 document in the form documents' encoding, windows-1251
// ("?" for characters the code page lacks).
std::string formDocumentBytes(std::string_view utf8);

}  // namespace quorvex
