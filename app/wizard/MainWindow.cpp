#include "wizard/MainWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "common/BuildVersion.h"
#include "crypto/CryptoProviders.h"
#include "ui/common/KeyboardAccess.h"
#include "ui/common/LinkLabel.h"

namespace quorvex::gui {

namespace {

const QColor kGrey(80, 80, 80);
const QColor kRed(160, 0, 0);
const QColor kGreen(40, 140, 40);

}  // namespace

MainWindow::MainWindow(DeviceSource& devices, const MainWindowSetup& setup, QWidget* parent)
    : QDialog(parent), source_(devices), setup_(setup) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(
        QStringLiteral("Мастер изготовления аппаратных ключей ЭП %1")
            .arg(QString::fromUtf8(kDisplayVersion.data(), static_cast<qsizetype>(kDisplayVersion.size()))));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);

    // Layouts, not pixels: the window grows with the font and the scale
    // instead of cutting its texts.
    auto* keyFrame = new QGroupBox(QStringLiteral("Ключевая информация"), this);
    auto* markerCaption = new QLabel(QStringLiteral("&Маркер доступа"), keyFrame);
    marker_ = new QLineEdit(keyFrame);
    marker_->setObjectName(QStringLiteral("marker"));
    markerCaption->setBuddy(marker_);
    create_ = new QPushButton(QStringLiteral("Создать &запрос"), keyFrame);
    create_->setObjectName(QStringLiteral("createRequest"));
    get_ = new QPushButton(QStringLiteral("&Получить сертификат"), keyFrame);
    get_->setObjectName(QStringLiteral("getCertificate"));
    print_ = new QPushButton(QStringLiteral("&Распечатать сертификат"), keyFrame);
    print_->setObjectName(QStringLiteral("printCertificate"));
    auto* keyLayout = new QVBoxLayout(keyFrame);
    keyLayout->addWidget(markerCaption);
    keyLayout->addWidget(marker_);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(create_);
    commandRow->addWidget(get_);
    commandRow->addWidget(print_);
    keyLayout->addLayout(commandRow);

    carrierFrame_ = new QGroupBox(QStringLiteral("Ключевой носитель"), this);
    auto* providerCaption = new QLabel(QStringLiteral("&Криптопровайдер"), carrierFrame_);
    providers_ = new QComboBox(carrierFrame_);
    providers_->setObjectName(QStringLiteral("providers"));
    providerCaption->setBuddy(providers_);
    auto* deviceCaption = new QLabel(QStringLiteral("&Устройство"), carrierFrame_);
    devices_ = new QComboBox(carrierFrame_);
    devices_->setObjectName(QStringLiteral("devices"));
    deviceCaption->setBuddy(devices_);
    auto* carrierLayout = new QGridLayout(carrierFrame_);
    carrierLayout->addWidget(providerCaption, 0, 0);
    carrierLayout->addWidget(providers_, 0, 1);
    carrierLayout->addWidget(deviceCaption, 1, 0);
    carrierLayout->addWidget(devices_, 1, 1);
    carrierLayout->setColumnStretch(1, 1);
    carrierLayout->setRowMinimumHeight(2, 4);

    operator_ = new QPushButton(QStringLiteral("Загрузить сер&тификат"), this);
    operator_->setObjectName(QStringLiteral("operatorSettings"));

    layoutPanel();
    int row = 3;
    for (LinkLabel* line : lines_) carrierLayout->addWidget(line, row++, 0, 1, 2);
    expiry_ = new CertificateExpiryPanel(source_, setup_.reminderTimer, carrierFrame_);
    expiry_->line()->setFont(lines_[0]->font());
    carrierLayout->addWidget(expiry_, row++, 0, 1, 2);
    carrierLayout->setRowStretch(row, 1);

    auto* bottomRow = new QHBoxLayout;
    bottomRow->setSpacing(12);
    bottomRow->addWidget(certificate_);
    bottomRow->addWidget(operator_);
    bottomRow->addStretch(1);
    bottomRow->addWidget(contact_);

    auto* root = new QVBoxLayout(this);
    root->addWidget(keyFrame);
    root->addWidget(carrierFrame_, 1);
    root->addLayout(bottomRow);
    // The window never gets narrower than its texts, also when the operator
    // label appears.
    root->setSizeConstraint(QLayout::SetMinimumSize);
    // The title the desktop draws (under Wayland, Qt itself) is never cut:
    // room for it and the title bar's buttons.
    keyFrame->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 120);
    resize(sizeHint().expandedTo(QSize(540, 400)));

    // No default button: Enter in the marker field does nothing, Enter on a
    // focused button presses it.
    for (QPushButton* button : {create_, get_, print_, operator_}) button->setAutoDefault(false);
    // Tab follows the reading order: the bottom row left to right.
    chainTabOrder({marker_, create_, get_, print_, providers_, devices_, certificate_, operator_, contact_});
    prepareKeyboardAccess(this);

    // The provider box only informs: one line per installed kind.
    std::vector<int> added;
    for (int kind : setup_.providerKinds) {
        QString name = QString::fromUtf8(providerKindDisplayName(kind).data(),
                                         qsizetype(providerKindDisplayName(kind).size()));
        if (name.isEmpty() || std::find(added.begin(), added.end(), kind) != added.end()) continue;
        added.push_back(kind);
        providers_->addItem(name, kind);
    }
    int kindOne = providers_->findData(1);
    providers_->setCurrentIndex(kindOne >= 0 ? kindOne : (providers_->count() ? 0 : -1));
    providers_->setEnabled(false);

    connect(create_, &QPushButton::clicked, this, [this] { run(Command::CreateRequest); });
    connect(get_, &QPushButton::clicked, this, [this] { run(Command::GetCertificate); });
    connect(print_, &QPushButton::clicked, this, [this] { run(Command::PrintCertificate); });
    connect(operator_, &QPushButton::clicked, this, [this] { run(Command::OperatorSettings); });
    connect(devices_, &QComboBox::currentIndexChanged, this, [this](int index) { showCarrierInfo(index); });

    // Window-local shortcuts: they act only while this window is the active one.
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    settings->setContext(Qt::WindowShortcut);
    settings->setAutoRepeat(false);
    connect(settings, &QShortcut::activated, this, [this] {
        if (isFrontWindow()) run(Command::OperatorSettings);
    });
    auto* diagnostics = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    diagnostics->setContext(Qt::WindowShortcut);
    diagnostics->setAutoRepeat(false);
    connect(diagnostics, &QShortcut::activated, this, [this] {
        if (isFrontWindow()) run(Command::Diagnostics);
    });

    showOperatorCertificate(false);
}

MainWindow::~MainWindow() {
    stopMonitor();
}

void MainWindow::layoutPanel() {
    for (auto& line : lines_) {
        line = new LinkLabel(carrierFrame_);
        line->setLabelFont(14, 600);
        line->setColour(kGrey);
        // An empty line keeps its height: the lines never move.
        line->setMinimumHeight(line->fontMetrics().height());
    }
    lines_[0]->setObjectName(QStringLiteral("carrierType"));
    lines_[1]->setObjectName(QStringLiteral("carrierLabel"));
    lines_[2]->setObjectName(QStringLiteral("carrierSerial"));
    lines_[3]->setObjectName(QStringLiteral("carrierMemory"));
    lines_[4]->setObjectName(QStringLiteral("carrierState"));

    contact_ = new LinkLabel(this);
    contact_->setObjectName(QStringLiteral("caContact"));
    contact_->setLabelFont(16, 700);
    contact_->setColour(kGrey);
    contact_->setLabelText(QStringLiteral("тел. УЦ %1").arg(setup_.caTelephone));
    contact_->setLink(QUrl(setup_.caWebSite));

    certificate_ = new LinkLabel(this);
    certificate_->setObjectName(QStringLiteral("operatorCertificate"));
    certificate_->setLabelFont(14, 600);
    certificate_->setColour(kGreen);
    certificate_->setLabelText(QStringLiteral("СЕРТИФИКАТ"));
    certificate_->hide();
}

// The bottom row holds the "СЕРТИФИКАТ" label and the operator button: while
// the label shows, the button moves right of it.
void MainWindow::showOperatorCertificate(bool present, std::function<void()> viewer) {
    if (present) {
        certificate_->setClickAction(std::move(viewer));
        certificate_->show();
        operator_->setText(QStringLiteral("Заменить сер&тификат"));
    } else {
        certificate_->setClickAction({});
        certificate_->hide();
        operator_->setText(QStringLiteral("Загрузить сер&тификат"));
    }
    layout()->invalidate();
    layout()->activate();
}

bool MainWindow::isFrontWindow() const {
    QWidget* modal = QApplication::activeModalWidget();
    return isActiveWindow() && (!modal || modal == this);
}

void MainWindow::setCommand(Command command, std::function<void()> action) {
    commands_[command] = std::move(action);
}

void MainWindow::run(Command command) {
    auto it = commands_.find(command);
    if (it == commands_.end() || !it->second || commandRunning_ || abandoned_) return;
    // While the command runs its buttons and the marker take no input: the
    // window keeps repainting, and a click or a typed letter would otherwise
    // look accepted.
    QPointer<QWidget> focused = QApplication::focusWidget();
    commandRunning_ = true;
    applyEnablement();
    it->second();
    commandRunning_ = false;
    if (abandoned_) {
        QDialog::reject();
        return;
    }
    // The command may have written a certificate; the token was not read while it worked.
    expiry_->showToken(selected_);
    applyEnablement();
    if (focused && focused->window() == this && focused->isEnabled()) focused->setFocus();
}

void MainWindow::applyEnablement() {
    const bool idle = !commandRunning_;
    create_->setEnabled(idle && enablement_.create);
    get_->setEnabled(idle && enablement_.get);
    marker_->setEnabled(idle && enablement_.marker);
    print_->setEnabled(idle);
    operator_->setEnabled(idle);
}

bool MainWindow::confirmAbandon() {
    if (abandoned_) return true;
    if (!abandonQuestion_ || !abandonQuestion_()) return false;
    abandoned_ = true;
    // Gone at once; the command ends on its cancel path and nothing it would
    // still show opens.
    hide();
    if (abandonHook_) abandonHook_();
    return true;
}

void MainWindow::breakOff() {
    if (commandRunning_ && !abandoned_) {
        abandoned_ = true;
        hide();
        if (abandonHook_) abandonHook_();
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        // done(), not reject(): a window that would ask before closing
        // (the form's "abandon?") is not asked here.
        if (dialog && dialog != this && dialog->isVisible()) dialog->done(QDialog::Rejected);
    }
    if (!commandRunning_) return QDialog::reject();
    // A window the command opens on its way out (one a rejected dialog
    // returned to) goes the same way, until the command has ended.
    QTimer::singleShot(100, this, [this] { breakOff(); });
}

void MainWindow::reject() {
    if (commandRunning_) {
        confirmAbandon();
        return;
    }
    QDialog::reject();
}

void MainWindow::start() {
    if (source_.hasLibraries()) refreshDeviceList(std::nullopt, 0);
    if (selected_) focusMarker();
    expiry_->readReminderSetting();
    if (!monitor_) {
        monitor_ = std::make_unique<TokenMonitor>(
            source_, panelLock_,
            [this](DeviceSnapshot snapshot) {
                // Queued: the monitor never waits for the GUI thread.
                QMetaObject::invokeMethod(
                    this, [this, snapshot = std::move(snapshot)] { applySnapshot(snapshot); },
                    Qt::QueuedConnection);
            },
            setup_.monitorPeriod);
    }
    monitor_->start();
}

void MainWindow::stopMonitor() {
    if (monitor_) monitor_->stop();
    expiry_->stop();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The command's worker and windows still use this window: it closes
    // once the command has ended, if the user chooses to break it off.
    if (commandRunning_) {
        confirmAbandon();
        event->ignore();
        return;
    }
    stopMonitor();
    QDialog::closeEvent(event);
}

void MainWindow::refreshDeviceList(std::optional<std::string> slotDescription, long slot) {
    applySnapshot(readDeviceList(std::move(slotDescription), slot));
}

DeviceSnapshot MainWindow::readDeviceList(std::optional<std::string> slotDescription, long slot) {
    return panelLock_.enumerate(source_, std::move(slotDescription), slot);
}

void MainWindow::applySnapshot(const DeviceSnapshot& snapshot) {
    if (snapshot.generation <= appliedGeneration_) return;  // a newer list is shown already
    appliedGeneration_ = snapshot.generation;

    tokens_.clear();
    QSignalBlocker blocker(devices_);
    devices_->clear();
    int select = 0;
    for (const DeviceEntry& device : snapshot.devices) {
        auto entry = std::make_shared<const DeviceEntry>(device);
        if (snapshot.selectDescription && !snapshot.selectDescription->empty() &&
            *snapshot.selectDescription == device.slotDescription &&
            (snapshot.selectSlot == -1 || static_cast<unsigned long>(snapshot.selectSlot) == device.slot))
            select = int(tokens_.size());
        tokens_.push_back(entry);
        devices_->addItem(QString::fromStdString(device.displayName));
    }
    if (tokens_.empty()) select = -1;
    devices_->setCurrentIndex(select);
    showCarrierInfo(select);
    announceDevices();
}

void MainWindow::showCarrierInfo(int index) {
    CarrierPanelState state;
    if (index < 0) {
        selected_.reset();
        state = carrierPanelFor(nullptr);
    } else {
        const QString line = devices_->itemText(index);
        auto it = std::find_if(tokens_.begin(), tokens_.end(), [&](const auto& token) {
            return QString::fromStdString(token->displayName) == line;
        });
        if (it == tokens_.end()) {
            selected_.reset();
            expiry_->showToken(nullptr);
            enablement_ = {};
            applyEnablement();
            return;
        }
        selected_ = *it;
        state = carrierPanelFor(selected_.get());
    }
    lines_[0]->setLabelText(state.type);
    lines_[1]->setLabelText(state.label);
    lines_[2]->setLabelText(state.serial);
    lines_[3]->setLabelText(state.memory);
    lines_[3]->setColour(state.warning && index >= 0 ? kRed : kGrey);
    lines_[4]->setColour(state.warning ? kRed : kGrey);
    lines_[4]->setLabelText(state.state);
    enablement_ = {state.createEnabled, state.getEnabled, state.markerEnabled};
    applyEnablement();
    // A command works with the token's sessions: its certificates are read once it returns.
    expiry_->showToken(commandRunning_ ? nullptr : selected_);
    if (selected_ && tokenShown_ && !commandRunning_)
        QTimer::singleShot(0, this, [this] {
            if (tokenShown_ && !commandRunning_) tokenShown_();
        });
}

// A reader hears what the device list now holds: the box's description
// changes with every new list (Qt has no announcement event to use here).
void MainWindow::announceDevices() {
    QString text;
    if (tokens_.empty())
        text = QStringLiteral("Ключевой носитель не подключен");
    else
        text = QStringLiteral("Подключено носителей: %1, выбран %2")
                   .arg(tokens_.size())
                   .arg(devices_->currentText());
    if (text == devices_->accessibleDescription()) return;
    devices_->setAccessibleDescription(text);
    QAccessibleEvent changed(devices_, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    QAccessibleValueChangeEvent value(devices_, devices_->currentText());
    QAccessible::updateAccessibility(&value);
}

QString MainWindow::marker() const {
    return marker_->text();
}

void MainWindow::focusMarker() {
    if (marker_->isEnabled()) marker_->setFocus();
}

}  // namespace quorvex::gui
