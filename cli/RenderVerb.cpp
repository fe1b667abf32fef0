// render: the printable request or certificate form of a file, as HTML and
// optionally as PDF.
#include <fstream>
#include <iostream>
#include <iterator>

#include "TerminalInteraction.h"
#include "Verb.h"
#include "forms/FormRendering.h"
#include "forms/X509Certificate.h"
#include "forms/X509Request.h"
#include "xml/TextConversions.h"

#ifdef QUORVEX_CLI_PDF
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#endif

namespace quorvex::cli {
namespace {

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

#ifdef QUORVEX_CLI_PDF
// Lays the HTML (windows-1251) out on A4 pages, as the form window prints it.
bool writePdf(const std::string& path, std::string_view html) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "quorvex-cli";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    QTextDocument document;
    document.setHtml(QString::fromStdString(cp1251ToUtf8(html)));
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    document.print(&writer);
    return true;
}
#endif

int run(const std::vector<std::string>& args) {
    Arguments a(args);
    auto request = a.option("--request");
    auto certificate = a.option("--certificate");
    auto html = a.option("--html");
    auto pdf = a.option("--pdf");
    auto xml = a.option("--xml");
    if (!a.rest().empty() || request.has_value() == certificate.has_value() || !html) {
        std::cerr << "Использование: quorvex-cli render --request FILE | --certificate FILE --html OUT "
                     "[--pdf OUT] [--xml OUT]\n";
        return kExitUsage;
    }
#ifndef QUORVEX_CLI_PDF
    if (pdf) {
        std::cerr << "Эта сборка не умеет создавать PDF\n";
        return kExitUsage;
    }
#endif
    const std::string& input = request ? *request : *certificate;
    auto text = readFile(input);
    TerminalInteraction ui;
    if (!text) {
        errorBox(ui, formatMessage("Не удалось прочитать файл %s", {input}));
        return kExitFailure;
    }
    if (xml) {
        auto document =
            request ? X509Request(*text).requestFormXml() : X509Certificate(*text).certificateFormXml();
        if (!document || !writeFile(*xml, *document)) {
            errorBox(ui, formatMessage("Не удалось записать файл %s", {*xml}));
            return kExitFailure;
        }
    }
    auto form = request ? renderRequestForm(ui, *text) : renderCertificateForm(ui, *text);
    if (!form) {
        // An empty certificate file is the one failure without a message.
        if (text->empty()) errorBox(ui, formatMessage("Файл %s пуст", {input}));
        return kExitFailure;
    }
    auto bytes = readFile(form->path());
    if (!bytes || !writeFile(*html, *bytes)) {
        errorBox(ui, formatMessage("Не удалось записать файл %s", {*html}));
        return kExitFailure;
    }
#ifdef QUORVEX_CLI_PDF
    if (pdf && !writePdf(*pdf, *bytes)) {
        errorBox(ui, formatMessage("Не удалось записать файл %s", {*pdf}));
        return kExitFailure;
    }
#endif
    return kExitOk;
}

const VerbRegistration registration({
    "render",
    "--request FILE | --certificate FILE --html OUT [--pdf OUT] [--xml OUT]",
    "Печатная форма запроса или сертификата (PEM, Base64 или DER): HTML (windows-1251), PDF, XML-документ "
    "формы",
    run,
});

}  // namespace
}  // namespace quorvex::cli
