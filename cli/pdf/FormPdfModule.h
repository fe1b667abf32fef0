#pragma once
#include <cstddef>

// The one entry point of the PDF module: lays out a rendered form (HTML, UTF-8)
// as A4 pages into the file at `path`; 1 on success, 0 on failure.
extern "C" int quorvex_cli_write_form_pdf(const char* path, const char* html, std::size_t length);

// The module's file name, looked up beside the executable first (build tree),
// then in the installed library folder.
#define QUORVEX_CLI_PDF_MODULE_NAME "quorvex-cli-pdf.so"
#define QUORVEX_CLI_PDF_ENTRY "quorvex_cli_write_form_pdf"
