#pragma once
#include <expat.h>

#include "common/FreeWith.h"

namespace quorvex {

// An owning handle for an expat parser.
using ExpatParserPtr = FreedBy<XML_ParserStruct, XML_ParserFree>;

}  // namespace quorvex
