/*
 * Builds the diagnostics report away from the GUI thread and shows it in a modal box the user can
 * read, select and copy from. showDiagnosticsReport runs buildDiagnosticsReport through
 * runOffGuiThread and waits for it to finish. If the report text is not empty, it makes the dialog
 * from that text and blocks in exec until the user closes it. The dialog owns its text view,
 * buttons and layout through Qt parenting.
 */
#include "app/DiagnosticsReportDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "diagnostics/DiagnosticsReport.h"
#include "ui/Interaction.h"
#include "ui/common/GuiThread.h"
#include "ui/common/KeyboardAccess.h"

namespace quorvex::gui {

DiagnosticsReportDialog::DiagnosticsReportDialog(const QString& report, QWidget* owner) : QDialog(owner) {
    setWindowTitle(
        QString::fromUtf8(kDiagnosticsReportCaption.data(), qsizetype(kDiagnosticsReportCaption.size())));
    setObjectName(QStringLiteral("diagnosticsReport"));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("reportText"));
    text_->setReadOnly(true);
    // Selection by mouse and keyboard is added on top of read-only, so part of the report can be
    // copied by hand while the text itself cannot change.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setPlainText(report);
    text_->setMinimumSize(560, 360);
    // The text area takes the window caption as its accessible name, so a screen reader announces
    // it as the report.
    text_->setAccessibleName(windowTitle());

    auto* buttons = new QDialogButtonBox(this);
    copy_ = buttons->addButton(QStringLiteral("&Копировать"), QDialogButtonBox::ActionRole);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setDefault(true);
    // Copy always takes the whole report, not only the selection, and replaces whatever the
    // clipboard held.
    connect(copy_, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(text_->toPlainText()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(buttons);
    prepareKeyboardAccess(this);
}

void showDiagnosticsReport(QWidget* owner, Interaction& ui, const ProviderList& providers,
                           std::function<std::vector<LibraryLoad>()> loadedLibraries) {
    // The probes wait for their servers on a worker; the progress window is
    // stepped through `ui` on the GUI thread.
    std::string report;
    runOffGuiThread([&] {
        report = buildDiagnosticsReport(ui, defaultDiagnosticsEnvironment(providers, loadedLibraries));
    });
    // An empty report opens no box.
    if (report.empty()) return;
    DiagnosticsReportDialog dialog(QString::fromUtf8(report.data(), qsizetype(report.size())), owner);
    dialog.exec();
}

}  // namespace quorvex::gui
