#pragma once
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>

#include "wizard/WizardWindows.h"

namespace quorvex::gui {

class MainWindow;

// The real review dialog and form window for the command flows, owned by the
// main window (or, without one, by whatever modal window is active).
class QtWizardWindows : public WizardWindows {
public:
    explicit QtWizardWindows(MainWindow* main = nullptr) : main_(main) {}

    bool reviewRequest(const RequestReview& review) override;
    FormResult showForm(const std::string& htmlPath, const FormWindowOptions& options,
                        FormActions& actions) override;
    void tokenContentsChanged(std::string_view slotDescription, unsigned long slotId) override;
    void focusMarker() override;
    // The user chose to quit: the review and form windows no longer open and
    // answer as if cancelled.
    void abandon() { abandoned_ = true; }

private:
    QWidget* owner() const;
    QPointer<MainWindow> main_;
    std::atomic<bool> abandoned_{false};
};

}  // namespace quorvex::gui
