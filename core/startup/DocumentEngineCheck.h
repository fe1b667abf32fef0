#pragma once

namespace quorvex {

// Proves that the XML and XSLT engine the printed forms are rendered with is
// usable: parses a small stylesheet and applies it to a small document.
[[nodiscard]] bool documentEngineAvailable();

}  // namespace quorvex
