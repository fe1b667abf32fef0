/*
 * Writes rendered forms as PDF through a module loaded at run time, when the build defines
 * QUORVEX_CLI_PDF; otherwise both functions just return false. pdfEntry looks for the module next
 * to the executable, then in the installed directory, and caches the entry point it finds.
 * formPdfAvailable and writeFormPdf share that cached result, so whichever of them is called first
 * does the loading. writeFormPdf converts the windows-1251 HTML to UTF-8 before handing it to the
 * module.
 */
#include "FormPdf.h"

#include "xml/TextConversions.h"

#ifdef QUORVEX_CLI_PDF
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <mutex>

#include "pdf/FormPdfModule.h"
#endif

namespace quorvex::cli {

#ifdef QUORVEX_CLI_PDF
namespace {

using WriteFormPdf = decltype(&quorvex_cli_write_form_pdf);

// Empty when /proc/self/exe cannot be read.
std::filesystem::path executableDirectory() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

// Loads the Qt module once, on the first PDF. It stays loaded for the rest of
// the process: Qt registers exit-time clean-ups that must find it mapped.
WriteFormPdf pdfEntry() {
    // A function-local static is initialized once, even with concurrent callers. A failed search
    // is cached too: nullptr is remembered and the search is never retried.
    static WriteFormPdf entry = []() -> WriteFormPdf {
        const std::array<std::filesystem::path, 2> candidates = {
            executableDirectory() / QUORVEX_CLI_PDF_MODULE_NAME,
            std::filesystem::path(QUORVEX_CLI_PDF_INSTALLED_DIR) / QUORVEX_CLI_PDF_MODULE_NAME};
        for (const auto& path : candidates) {
            std::error_code ec;
            if (path.empty() || !std::filesystem::is_regular_file(path, ec)) continue;
            // RTLD_NOW resolves the module's symbols at load, so a module with unresolved symbols
            // fails here. A module that loads but lacks the entry symbol is passed over for the
            // next candidate.
            if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                if (void* symbol = ::dlsym(module, QUORVEX_CLI_PDF_ENTRY))
                    return reinterpret_cast<WriteFormPdf>(symbol);
        }
        return nullptr;
    }();
    return entry;
}

}  // namespace

bool formPdfAvailable() {
    return pdfEntry() != nullptr;
}

bool writeFormPdf(const std::string& path, std::string_view html) {
    const WriteFormPdf entry = pdfEntry();
    if (!entry) return false;
    const std::string utf8 = cp1251ToUtf8(html);
    // Only a return value of 1 from the module counts as success.
    return entry(path.c_str(), utf8.data(), utf8.size()) == 1;
}

#else

bool formPdfAvailable() {
    return false;
}

bool writeFormPdf(const std::string&, std::string_view) {
    return false;
}

#endif

}  // namespace quorvex::cli
