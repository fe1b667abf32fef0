#include "wizard/QtWizardWindows.h"

#include <QApplication>

#include "formwin/FormWindow.h"
#include "request/ReviewDialog.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui {

QWidget* QtWizardWindows::owner() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return main_.data();
}

bool QtWizardWindows::reviewRequest(const RequestReview& review) {
    ReviewDialog dialog(review, owner());
    return dialog.exec() == QDialog::Accepted;
}

FormResult QtWizardWindows::showForm(const std::string& htmlPath, const FormWindowOptions& options,
                                     FormActions& actions) {
    FormWindow window(QString::fromStdString(htmlPath), options, actions, owner());
    return window.exec() == QDialog::Accepted ? FormResult::Ok : FormResult::Cancelled;
}

void QtWizardWindows::tokenContentsChanged(std::string_view slotDescription, unsigned long slotId) {
    if (main_) main_->refreshDeviceList(std::string(slotDescription), long(slotId));
}

void QtWizardWindows::focusMarker() {
    if (main_) main_->focusMarker();
}

}  // namespace quorvex::gui
