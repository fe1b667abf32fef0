#include "FormPdf.h"

#ifdef QUORVEX_CLI_PDF
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include "xml/TextConversions.h"
#endif

namespace quorvex::cli {

#ifdef QUORVEX_CLI_PDF

bool formPdfAvailable() {
    return true;
}

bool writeFormPdf(const std::string& path, std::string_view html) {
    // Headless by default: the layout needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "quorvex-cli";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    QTextDocument document;
    document.setHtml(QString::fromStdString(cp1251ToUtf8(html)));
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    document.print(&writer);
    return writer.pageLayout().isValid();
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
