#pragma once
#include <string>
#include <string_view>

namespace quorvex::cli {

// Whether this build can lay a form out as PDF (it needs Qt's text layout).
bool formPdfAvailable();

// Writes a rendered form (HTML in windows-1251) as A4 PDF pages.
bool writeFormPdf(const std::string& path, std::string_view html);

}  // namespace quorvex::cli
