#include "operator/OperatorSettingsDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "crypto/PersonalStore.h"
#include "operator/CertificateChooser.h"
#include "operator/CertificateViewer.h"
#include "operator/OperatorVerification.h"
#include "operator/QtOperatorSettingsStore.h"
#include "ui/common/GuiThread.h"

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
    for (QLabel* label : {owner_, validity_}) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    save_ = new QCheckBox(QStringLiteral("Сохранять настройки"), this);
    block_ = new QCheckBox(QStringLiteral("Блокировать носитель"), this);
    apply_ = new QPushButton(QStringLiteral("Применить"), this);
    close_ = new QPushButton(QStringLiteral("Закрыть"), this);
    choose_ = new QPushButton(QStringLiteral("Выбрать"), this);
    view_ = new QPushButton(QStringLiteral("Просмотр"), this);
    clear_ = new QPushButton(QStringLiteral("Очистить"), this);
    for (QPushButton* b : {apply_, close_, choose_, view_, clear_}) b->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(owner_, 0, 0, 1, 3);
    grid->addWidget(choose_, 0, 3);
    grid->addWidget(validity_, 1, 0, 1, 3);
    grid->addWidget(view_, 1, 3);
    grid->addWidget(save_, 2, 0);
    grid->addWidget(block_, 2, 1);
    grid->addWidget(apply_, 3, 0, Qt::AlignLeft);
    grid->addWidget(close_, 3, 1, Qt::AlignLeft);
    grid->addWidget(clear_, 3, 3);
    grid->setColumnStretch(2, 1);
    // The window grows with the owner and validity texts instead of cutting them.
    grid->setSizeConstraint(QLayout::SetMinimumSize);

    save_->setChecked(model_.saveSettings());
    block_->setChecked(model_.blockCarrier());

    connect(choose_, &QPushButton::clicked, this, [this] {
        model_.choose(chooser_ ? chooser_(this) : nullptr);
        refresh();
    });
    connect(view_, &QPushButton::clicked, this, [this] {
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
        model_.setSaveSettings(save_->isChecked());
        model_.apply();
        refresh();
    });
    // Closing never applies and never reads the controls.
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    refresh();
}

void OperatorSettingsDialog::refresh() {
    owner_->setText(text(model_.ownerText()));
    validity_->setText(text(model_.validityText()));
    view_->setEnabled(model_.viewEnabled());
    clear_->setEnabled(model_.clearEnabled());
    apply_->setEnabled(model_.applyEnabled());
}

std::optional<OperatorState> OperatorSettingsDialog::outcome() const {
    if (!model_.applied()) return std::nullopt;
    OperatorState state;
    state.certificate = model_.appliedCertificate();
    state.verification = model_.verification();
    state.blockCarrier = model_.blockCarrier() ? 1 : 0;
    return state;
}

std::optional<OperatorState> showOperatorSettings(QWidget* parent, const OperatorState& current,
                                                  Interaction& ui) {
    QtOperatorSettingsStore store;
    OperatorSettingsDialog dialog(
        current, &store,
        [&ui](const CertificatePtr& c) {
            // The login and the check at the request system run on a worker.
            std::shared_ptr<verifyClientResult> result;
            runOffGuiThread([&] { result = verifyOperatorCertificate(ui, c); });
            return result;
        },
        [&ui](QWidget* owner) {
            PersonalStore store;
            return chooseOperatorCertificate(owner, store, &ui);
        },
        viewCertificate, parent);
    dialog.exec();
    return dialog.outcome();
}

}  // namespace quorvex::gui
