/*
 * Checks that libxml2 and libxslt can run a transform. It parses a tiny stylesheet and document
 * from memory and applies one to the other, and any output document counts as success. Custom
 * deleters on unique_ptr free every libxml object on each early return.
 */
#include "app/DocumentEngineCheck.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <memory>
#include <string_view>

namespace quorvex {
namespace {

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct StylesheetFree {
    void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};

constexpr std::string_view kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><p><xsl:value-of select=\"/a\"/></p></xsl:template>"
    "</xsl:stylesheet>";
constexpr std::string_view kDocument = "<a>ok</a>";

// Network access is off and errors and warnings are silenced, so a failed probe prints nothing. A
// parse failure yields an empty pointer.
std::unique_ptr<xmlDoc, DocFree> parse(std::string_view text) {
    return std::unique_ptr<xmlDoc, DocFree>(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

}  // namespace

bool documentEngineAvailable() {
    auto styleDoc = parse(kStylesheet);
    if (!styleDoc) return false;
    // The stylesheet takes the document over on success.
    std::unique_ptr<xsltStylesheet, StylesheetFree> style(xsltParseStylesheetDoc(styleDoc.get()));
    if (!style) return false;
    // The release comes only after the stylesheet parsed, so on failure styleDoc still frees the
    // document.
    styleDoc.release();
    auto input = parse(kDocument);
    if (!input) return false;
    std::unique_ptr<xmlDoc, DocFree> output(xsltApplyStylesheet(style.get(), input.get(), nullptr));
    return output != nullptr;
}

}  // namespace quorvex
