/*
 * Carries a command's window requests from its worker thread to the GUI thread. Each call
 * re-enters itself there through callOnGuiThread and opens its dialog over owner(). abandoned_ is
 * checked before and after that hop, so a broken-off command opens nothing more.
 * tokenContentsChanged reads the token list on the caller's thread and hands only the finished
 * list to the window.
 */
#include "wizard/QtWizardWindows.h"

#include <QApplication>

#include "formwin/FormWindow.h"
#include "request/ReviewDialog.h"
#include "ui/common/GuiThread.h"
#include "wizard/MainWindow.h"

namespace quorvex::gui {

QWidget* QtWizardWindows::owner() const {
    // The active modal dialog owns a new window so that it stacks above it.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return main_.data();
}

bool QtWizardWindows::reviewRequest(const RequestReview& review) {
    if (abandoned_) return false;
    if (!onGuiThread()) return callOnGuiThread([&] { return reviewRequest(review); });
    // Checked again: the window may have been abandoned while the call waited for the GUI thread.
    if (abandoned_) return false;
    ReviewDialog dialog(review, owner());
    return dialog.exec() == QDialog::Accepted;
}

FormResult QtWizardWindows::showForm(const std::string& htmlPath, const FormWindowOptions& options,
                                     FormActions& actions) {
    if (abandoned_) return FormResult::Cancelled;
    if (!onGuiThread()) return callOnGuiThread([&] { return showForm(htmlPath, options, actions); });
    if (abandoned_) return FormResult::Cancelled;
    FormWindow window(QString::fromStdString(htmlPath), options, actions, owner());
    return window.exec() == QDialog::Accepted ? FormResult::Ok : FormResult::Cancelled;
}

void QtWizardWindows::tokenContentsChanged(std::string_view slotDescription, unsigned long slotId) {
    // main_ is read on the GUI thread; it is null once the window is gone.
    MainWindow* main = callOnGuiThread([this] { return main_.data(); });
    if (!main) return;
    // The token is read here, on the command's worker; only the new list goes
    // to the window.
    DeviceSnapshot snapshot = main->readDeviceList(std::string(slotDescription), long(slotId));
    callOnGuiThread([&] {
        // main_ is checked again, since the window may have closed during the read.
        if (main_) main_->applyDeviceList(snapshot);
    });
}

void QtWizardWindows::focusMarker() {
    if (!onGuiThread()) return callOnGuiThread([this] { focusMarker(); });
    if (main_) main_->focusMarker();
}

}  // namespace quorvex::gui
