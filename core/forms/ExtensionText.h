#pragma once
#include <string>
#include <string_view>

namespace quorvex {

// The sentence the forms show for a certificate extension, in UTF-8, from the
// extension's OID and the DER of its value (the content of the extension's
// OCTET STRING). Known extensions are put into words; any other shows the
// dump of its value. A value that cannot be decoded gives an empty text.
std::string extensionText(std::string_view oid, std::string_view valueDer);

}  // namespace quorvex
