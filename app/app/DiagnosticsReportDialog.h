#pragma once
#include <QDialog>

#include <functional>
#include <vector>

#include "crypto/CryptoProviders.h"
#include "token/LibraryLookup.h"

class QPlainTextEdit;
class QPushButton;

namespace quorvex {
class Interaction;
}

namespace quorvex::gui {

// The report box: caption "Отчет", the report as read-only text the user can
// select and copy, a copy button and OK.
class DiagnosticsReportDialog : public QDialog {
    Q_OBJECT
public:
    DiagnosticsReportDialog(const QString& report, QWidget* owner = nullptr);

    QPlainTextEdit* textView() const { return text_; }
    QPushButton* copyButton() const { return copy_; }

private:
    QPlainTextEdit* text_;
    QPushButton* copy_;
};

// Runs the diagnostics report (its progress window through `ui`) and shows
// the report box, owned by `owner` or by none. `loadedLibraries` describes
// the token libraries the caller holds loaded; without it the report loads
// them itself.
void showDiagnosticsReport(QWidget* owner, Interaction& ui, const ProviderList& providers,
                           std::function<std::vector<LibraryLoad>()> loadedLibraries = {});

}  // namespace quorvex::gui
