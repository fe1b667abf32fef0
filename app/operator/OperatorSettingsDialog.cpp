/*
 * Presents OperatorSettingsModel as a dialog. Each button handler forwards to the model and then
 * calls refresh, which repaints the labels and enables or disables buttons from the model's state.
 * Choosing, viewing and verifying are injected as functions; showOperatorSettings supplies the
 * personal-store chooser, the viewer, and a verifier that runs off the GUI thread. After exec, the
 * caller reads outcome, which returns a state only if the model recorded a completed apply.
 */
#include "operator/OperatorSettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "crypto/PersonalStore.h"
#include "operator/CertificateChooser.h"
#include "operator/CertificateViewer.h"
#include "operator/OperatorVerification.h"
#include "operator/QtOperatorSettingsStore.h"
#include "ui/common/GuiThread.h"
#include "ui/common/KeyboardAccess.h"

namespace quorvex::gui {
namespace {
QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
}  // namespace

OperatorSettingsDialog::OperatorSettingsDialog(const OperatorState& current, OperatorSettingsStore* store,
                                               OperatorVerifier verify, Chooser choose, Viewer view,
                                               QWidget* parent)
    : QDialog(parent),
      model_(current.certificate, current.blockCarrier, store, std::move(verify)),
      chooser_(std::move(choose)),
      viewer_(std::move(view)) {
    setWindowTitle(QStringLiteral("Настройка сертификата оператора"));
    setObjectName(QStringLiteral("operatorSettings"));

    owner_ = new QLabel(this);
    validity_ = new QLabel(this);
    // Both labels accept mouse selection, so the owner and validity texts can be copied.
    for (QLabel* label : {owner_, validity_}) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    owner_->setObjectName(QStringLiteral("ownerText"));
    validity_->setObjectName(QStringLiteral("validityText"));
    save_ = new QCheckBox(QStringLiteral("&Сохранять настройки"), this);
    block_ = new QCheckBox(QStringLiteral("&Блокировать носитель"), this);
    apply_ = new QPushButton(QStringLiteral("&Применить"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    close_ = new QPushButton(QStringLiteral("&Закрыть"), this);
    close_->setObjectName(QStringLiteral("close"));
    choose_ = new QPushButton(QStringLiteral("&Выбрать"), this);
    choose_->setObjectName(QStringLiteral("choose"));
    view_ = new QPushButton(QStringLiteral("Прос&мотр"), this);
    view_->setObjectName(QStringLiteral("view"));
    clear_ = new QPushButton(QStringLiteral("&Очистить"), this);
    clear_->setObjectName(QStringLiteral("clear"));
    // With auto-default off, no button becomes the default just by taking focus, so Enter does not
    // press the focused button.
    for (QPushButton* b : {apply_, close_, choose_, view_, clear_}) b->setAutoDefault(false);
    // "Применить" and "Закрыть" stand where the desktop puts a dialog's own
    // buttons; the certificate's three stay in their column on the right.
    auto* dialogButtons = new QDialogButtonBox(this);
    dialogButtons->addButton(apply_, QDialogButtonBox::ApplyRole);
    dialogButtons->addButton(close_, QDialogButtonBox::RejectRole);

    auto* grid = new QGridLayout(this);
    grid->addWidget(owner_, 0, 0, 1, 3);
    grid->addWidget(choose_, 0, 3);
    grid->addWidget(validity_, 1, 0, 1, 3);
    grid->addWidget(view_, 1, 3);
    grid->addWidget(save_, 2, 0);
    grid->addWidget(block_, 2, 1);
    grid->addWidget(dialogButtons, 3, 0, 1, 3);
    grid->addWidget(clear_, 3, 3);
    // Column 2 takes the spare width, which pushes the column-3 buttons to the right edge.
    grid->setColumnStretch(2, 1);
    // The window grows with the owner and validity texts instead of cutting them.
    grid->setSizeConstraint(QLayout::SetMinimumSize);

    // Setting the boxes in code does not emit clicked, so these initial values never reach
    // setBlockCarrier as a change.
    save_->setChecked(model_.saveSettings());
    block_->setChecked(model_.blockCarrier());

    connect(choose_, &QPushButton::clicked, this, [this] {
        // Without a chooser, null is passed to the model. What choose does with null is up to the
        // model.
        model_.choose(chooser_ ? chooser_(this) : nullptr);
        refresh();
    });
    connect(view_, &QPushButton::clicked, this, [this] {
        // Checked here as well because viewer_ may be empty even when refresh has enabled the
        // button.
        if (model_.pendingCertificate() && viewer_) viewer_(this, model_.pendingCertificate());
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        model_.clear();
        refresh();
    });
    // Only a click counts as a change, as with the original check box handler.
    connect(block_, &QCheckBox::clicked, this, [this](bool checked) {
        model_.setBlockCarrier(checked);
        refresh();
    });
    connect(apply_, &QPushButton::clicked, this, [this] {
        // The save box is read only at this point, so toggling it alone changes nothing until the
        // next apply.
        model_.setSaveSettings(save_->isChecked());
        model_.apply();
        refresh();
    });
    // Closing never applies and never reads the controls.
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    // Reading order: the owner's line and "Выбрать", the validity and
    // "Просмотр", the two check boxes, then the bottom row.
    chainTabOrder({choose_, view_, save_, block_});
    // Links the chain to the button box's first listed button, and the next line links its last
    // listed button to "Очистить". value() yields null rather than failing on an out-of-range
    // index.
    QWidget::setTabOrder(block_, dialogButtons->buttons().value(0));
    QWidget::setTabOrder(dialogButtons->buttons().value(dialogButtons->buttons().size() - 1), clear_);
    prepareKeyboardAccess(this);
    // Sets the initial texts and button states before the dialog is shown.
    refresh();
}

// Every displayed value comes from the model; apart from the save box, the widgets keep no state
// of their own.
void OperatorSettingsDialog::refresh() {
    owner_->setText(text(model_.ownerText()));
    validity_->setText(text(model_.validityText()));
    view_->setEnabled(model_.viewEnabled());
    clear_->setEnabled(model_.clearEnabled());
    apply_->setEnabled(model_.applyEnabled());
}

std::optional<OperatorState> OperatorSettingsDialog::outcome() const {
    // If the dialog closes without a completed apply, the result is nothing and the caller keeps
    // its old state.
    if (!model_.applied()) return std::nullopt;
    OperatorState state;
    state.certificate = model_.appliedCertificate();
    state.verification = model_.verification();
    // The model's bool is stored in OperatorState as the integer 1 or 0.
    state.blockCarrier = model_.blockCarrier() ? 1 : 0;
    return state;
}

std::optional<OperatorState> showOperatorSettings(QWidget* parent, const OperatorState& current,
                                                  Interaction& ui) {
    // The store lives on this stack frame for the dialog's whole run, and the dialog receives only
    // a pointer to it.
    QtOperatorSettingsStore store;
    OperatorSettingsDialog dialog(
        current, &store,
        [&ui](const CertificatePtr& c) {
            // The login and the check at the request system run on a worker.
            std::shared_ptr<verifyClientResult> result;
            // The lambda captures by reference, so result is filled before runOffGuiThread returns
            // and is then handed back.
            runOffGuiThread([&] { result = verifyOperatorCertificate(ui, c); });
            return result;
        },
        [&ui](QWidget* owner) {
            // A fresh PersonalStore is built on each press of "Выбрать", so the chooser sees the
            // store's current contents.
            PersonalStore store;
            return chooseOperatorCertificate(owner, store, &ui);
        },
        viewCertificate, parent);
    dialog.exec();
    // outcome is read after exec, while the dialog object is still alive.
    return dialog.outcome();
}

}  // namespace quorvex::gui
