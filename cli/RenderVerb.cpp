// render: the printable request or certificate form of a file, as HTML and
// optionally as PDF.
#include <openssl/crypto.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "FormPdf.h"
#include "OutputFiles.h"
#include "TerminalInteraction.h"
#include "Verb.h"
#include "common/InputBudgets.h"
#include "common/InputFile.h"
#include "common/OutputFile.h"
#include "forms/FormRendering.h"
#include "forms/X509Certificate.h"
#include "forms/X509Request.h"
#include "wizard/FormShowing.h"
#include "xml/TextConversions.h"

namespace quorvex::cli {
namespace {

std::optional<std::string> readFile(const std::string& path, std::size_t maxSize = kMaxInputFileSize) {
    return readInputFile(path, maxSize);
}

// Written whole through a temporary file, never through a link or into a pipe.
bool writeFile(Interaction& ui, const std::string& path, std::string_view bytes) {
    const Status written = OutputFile::write(path, bytes);
    if (!written) errorBox(ui, outputFileFailureText(path, written.error()));
    return written.ok();
}

int run(const std::vector<std::string>& args) {
    // The forms use OpenSSL's ASN.1 reader only, which the system's OpenSSL
    // configuration (providers, engines, added object names) does not change;
    // reading that file would cost more than the form.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    Arguments a(args);
    auto request = a.option("--request");
    auto certificate = a.option("--certificate");
    auto html = a.option("--html");
    auto pdf = a.option("--pdf");
    auto xml = a.option("--xml");
    if (!a.rest().empty() || request.has_value() == certificate.has_value() || !html)
        return usageError("render");
    if (pdf && !formPdfAvailable()) {
        std::cerr << "Эта сборка не умеет создавать PDF\n";
        return kExitUsage;
    }
    const std::string& input = request ? *request : *certificate;
    // A request or certificate in any of its forms is read only up to its budget.
    const std::int64_t maxSize =
        inputBudget(request ? BudgetedInput::Request : BudgetedInput::Certificate).maxTextBytes;
    TerminalInteraction ui;
    if (!outputFilesWritable(ui, {html, pdf, xml})) return kExitFailure;
    std::error_code sizeError;
    if (const auto size = std::filesystem::file_size(input, sizeError);
        !sizeError && size > static_cast<std::uintmax_t>(maxSize)) {
        errorBox(ui,
                 formatMessage("Файл %s больше допустимого размера (%s)", {input, byteSizeText(maxSize)}));
        return kExitFailure;
    }
    auto text = readFile(input, static_cast<std::size_t>(maxSize));
    if (!text) {
        errorBox(ui, formatMessage("Не удалось прочитать файл %s", {input}));
        return kExitFailure;
    }
    // Rendering first: it reports an input that is not a request or
    // certificate with the form's own message, before any file is written.
    auto form = request ? renderRequestForm(ui, *text) : renderCertificateForm(ui, *text);
    if (!form) {
        // An empty certificate file is the one failure without a message.
        if (text->empty()) errorBox(ui, formatMessage("Файл %s пуст", {input}));
        return kExitFailure;
    }
    if (xml) {
        auto document =
            request ? X509Request(*text).requestFormXml() : X509Certificate(*text).certificateFormXml();
        if (!document) {
            errorBox(ui, kFormDocumentFailed);
            return kExitFailure;
        }
        if (!writeFile(ui, *xml, *document)) return kExitFailure;
    }
    auto bytes = readFile(form->path());
    if (!bytes) {
        errorBox(ui, formatMessage("Не удалось записать файл %s", {*html}));
        return kExitFailure;
    }
    if (!writeFile(ui, *html, *bytes)) return kExitFailure;
    if (pdf) {
        const Status written =
            OutputFile::writeWith(*pdf, [&](const std::string& path) { return writeFormPdf(path, *bytes); });
        if (!written) {
            errorBox(ui, outputFileFailureText(*pdf, written.error()));
            return kExitFailure;
        }
    }
    return kExitOk;
}

const VerbRegistration registration({
    "render",
    "--request ФАЙЛ | --certificate ФАЙЛ --html ФАЙЛ [--pdf ФАЙЛ] [--xml ФАЙЛ]",
    "записать печатную форму запроса или сертификата (PEM, Base64 или DER) в HTML (windows-1251), PDF и "
    "XML-документ формы",
    run,
    {{"--request", "ФАЙЛ", "запрос на сертификат", false, "", true},
     {"--certificate", "ФАЙЛ", "сертификат", false, "--request", true},
     {"--html", "ФАЙЛ", "куда записать форму в HTML", true, "", true},
     {"--pdf", "ФАЙЛ", "куда записать форму в PDF", false, "", true},
     {"--xml", "ФАЙЛ", "куда записать XML-документ формы", false, "", true}},
});

}  // namespace
}  // namespace quorvex::cli
