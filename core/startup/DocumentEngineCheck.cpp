/*
 * Checks at start-up that libxml2 and libxslt work: it parses a built-in stylesheet and a built-in
 * document, then applies the one to the other. A null result at any step gives false. Each result
 * is held in an owning pointer, which frees it on every return.
 */
#include "startup/DocumentEngineCheck.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <memory>
#include <string_view>

#include "common/XmlPtr.h"

namespace quorvex {
namespace {

constexpr std::string_view kStylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:template match=\"/\"><p><xsl:value-of select=\"/a\"/></p></xsl:template>"
    "</xsl:stylesheet>";
constexpr std::string_view kDocument = "<a>ok</a>";

XmlDocPtr parse(std::string_view text) {
    // XML_PARSE_NONET keeps the parser off the network, and the other two flags silence libxml's
    // error and warning output.
    return XmlDocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

}  // namespace

bool documentEngineAvailable() {
    auto styleDoc = parse(kStylesheet);
    if (!styleDoc) return false;
    // The stylesheet takes the document over on success.
    XsltStylesheetPtr style(xsltParseStylesheetDoc(styleDoc.get()));
    if (!style) return false;
    // Ownership is given up only after the stylesheet has taken the document. On a failed parse,
    // styleDoc still owns the document and frees it.
    styleDoc.release();
    auto input = parse(kDocument);
    if (!input) return false;
    XmlDocPtr output(xsltApplyStylesheet(style.get(), input.get(), nullptr));
    return output != nullptr;
}

}  // namespace quorvex
