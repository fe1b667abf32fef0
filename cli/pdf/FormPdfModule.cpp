// The PDF layout of "quorvex-cli", in a module of its own: only this module
// links Qt, so the other verbs start without Qt's libraries. The command-line
// tool loads it when a PDF is asked for (see FormPdf.cpp).
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstddef>

#include "FormPdfModule.h"

extern "C" __attribute__((visibility("default"))) int quorvex_cli_write_form_pdf(const char* path,
                                                                                 const char* html,
                                                                                 std::size_t length) {
    // Headless by default: the layout needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "quorvex-cli";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    QTextDocument document;
    document.setHtml(QString::fromUtf8(html, static_cast<qsizetype>(length)));
    QPdfWriter writer(QString::fromUtf8(path));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
    document.print(&writer);
    return writer.pageLayout().isValid() ? 1 : 0;
}
