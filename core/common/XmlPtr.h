#pragma once
#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include "common/FreeWith.h"

namespace quorvex {

// Owning handles for libxml2 and libxslt objects.
using XmlDocPtr = FreedBy<xmlDoc, xmlFreeDoc>;
using XsltStylesheetPtr = FreedBy<xsltStylesheet, xsltFreeStylesheet>;
using XsltTransformContextPtr = FreedBy<xsltTransformContext, xsltFreeTransformContext>;
using XsltSecurityPrefsPtr = FreedBy<xsltSecurityPrefs, xsltFreeSecurityPrefs>;

// xmlFree is a replaceable function pointer, not a function: call it late.
inline void freeXmlBytes(xmlChar* bytes) {
    xmlFree(bytes);
}
using XmlBytesPtr = FreedBy<xmlChar, freeXmlBytes>;

}  // namespace quorvex
