#pragma once
#include <QDialog>
#include <functional>
#include <optional>

#include "operator/OperatorSettingsModel.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvex {
class Interaction;
}

namespace quorvex::gui {

// "Настройка сертификата оператора": choose, view, clear and apply the
// operator certificate and the carrier block setting. A view over
// OperatorSettingsModel.
class OperatorSettingsDialog : public QDialog {
    Q_OBJECT
public:
    using Chooser = std::function<CertificatePtr(QWidget* owner)>;
    using Viewer = std::function<void(QWidget* owner, const CertificatePtr&)>;

    OperatorSettingsDialog(const OperatorState& current, OperatorSettingsStore* store,
                           OperatorVerifier verify, Chooser choose, Viewer view, QWidget* parent = nullptr);

    const OperatorSettingsModel& model() const { return model_; }
    // The main window's new operator state, when an apply completed.
    std::optional<OperatorState> outcome() const;

    QLabel* ownerLabel() const { return owner_; }
    QLabel* validityLabel() const { return validity_; }
    QCheckBox* saveBox() const { return save_; }
    QCheckBox* blockBox() const { return block_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* viewButton() const { return view_; }
    QPushButton* clearButton() const { return clear_; }

private:
    void refresh();

    OperatorSettingsModel model_;
    Chooser chooser_;
    Viewer viewer_;
    QLabel* owner_;
    QLabel* validity_;
    QCheckBox* save_;
    QCheckBox* block_;
    QPushButton* apply_;
    QPushButton* close_;
    QPushButton* choose_;
    QPushButton* view_;
    QPushButton* clear_;
};

// Opens the settings over the main window's operator state with the stored
// settings, the personal store's chooser, our viewer and the verification of
// the request system. The new state when the operator applied, else nothing.
std::optional<OperatorState> showOperatorSettings(QWidget* parent, const OperatorState& current,
                                                  Interaction& ui);

}  // namespace quorvex::gui
