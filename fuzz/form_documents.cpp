// Certificates and requests from any bytes: reading them and writing their
// form documents must never fail in a way other than "no document", and every
// document written must be well-formed XML.
#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "forms/X509Certificate.h"
#include "forms/X509Request.h"

namespace {

void requireWellFormed(const std::string& document) {
    xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) std::abort();
    xmlFreeDoc(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto document = quorvex::X509Request(text).requestFormXml()) requireWellFormed(*document);
    quorvex::X509Certificate certificate(text);
    if (auto document = certificate.certificateFormXml()) requireWellFormed(*document);
    (void)certificate.subjectAttributes();
    return 0;
}
