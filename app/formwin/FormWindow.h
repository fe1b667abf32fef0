#pragma once
#include <QDialog>

#include "wizard/WizardWindows.h"

class QPushButton;
class QPrinter;
class QShortcut;
class QTextBrowser;

namespace quorvex::gui {

// Shows a rendered form (windows-1251 HTML) and acts on it: sends the request,
// signs the certificate form, lets the certificate be written, prints.
// Leaving before the procedure is finished asks for confirmation.
class FormWindow : public QDialog {
    Q_OBJECT
public:
    FormWindow(const QString& htmlPath, const FormWindowOptions& options, FormActions& actions,
               QWidget* owner);

    QPushButton* sendButton() const { return send_; }
    QPushButton* printButton() const { return print_; }
    QPushButton* writeButton() const { return write_; }
    QTextBrowser* browser() const { return browser_; }
    bool formSigned() const { return signed_; }
    bool loaded() const { return loaded_; }

    // Prints the form on a configured printer (PDF included).
    void printTo(QPrinter* printer);

    // The print dialog, then printing; also Ctrl+P outside agent mode.
    void printForm();

public slots:
    void reject() override;

private:
    void applyButtonStates();
    void sendOrSign();
    void writeToCarrier();

    FormWindowOptions options_;
    FormActions& actions_;
    QTextBrowser* browser_;
    QPushButton* send_;
    QPushButton* print_;
    QPushButton* write_;
    QShortcut* printShortcut_ = nullptr;
    bool signed_ = false;
    bool writable_ = false;
    bool loaded_ = false;
    bool busy_ = false;  // an action runs on its worker
};

}  // namespace quorvex::gui
