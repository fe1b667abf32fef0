#include "wizard/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "common/BuildVersion.h"
#include "crypto/CryptoProviders.h"
#include "ui/common/LinkLabel.h"

namespace quorvex::gui {

namespace {

const QColor kGrey(80, 80, 80);
const QColor kRed(160, 0, 0);
const QColor kGreen(40, 140, 40);

constexpr int kWidth = 540;
constexpr int kHeight = 400;
constexpr int kLineStep = 20;
constexpr int kOperatorShift = 100;

}  // namespace

MainWindow::MainWindow(DeviceSource& devices, const MainWindowSetup& setup, QWidget* parent)
    : QDialog(parent), source_(devices), setup_(setup) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(
        QStringLiteral("Мастер изготовления аппаратных ключей ЭП %1")
            .arg(QString::fromUtf8(kDisplayVersion.data(), static_cast<qsizetype>(kDisplayVersion.size()))));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setFixedSize(kWidth, kHeight);

    auto* keyFrame = new QGroupBox(QStringLiteral("Ключевая информация"), this);
    keyFrame->setGeometry(10, 11, 520, 115);
    auto* markerCaption = new QLabel(QStringLiteral("Маркер доступа"), this);
    markerCaption->move(22, 34);
    marker_ = new QLineEdit(this);
    marker_->setObjectName(QStringLiteral("marker"));
    marker_->setGeometry(22, 54, 496, 24);
    create_ = new QPushButton(QStringLiteral("Создать запрос"), this);
    create_->setObjectName(QStringLiteral("createRequest"));
    create_->setGeometry(22, 88, 148, 26);
    get_ = new QPushButton(QStringLiteral("Получить сертификат"), this);
    get_->setObjectName(QStringLiteral("getCertificate"));
    get_->setGeometry(176, 88, 168, 26);
    print_ = new QPushButton(QStringLiteral("Распечатать сертификат"), this);
    print_->setObjectName(QStringLiteral("printCertificate"));
    print_->setGeometry(350, 88, 168, 26);

    carrierFrame_ = new QGroupBox(QStringLiteral("Ключевой носитель"), this);
    carrierFrame_->setGeometry(10, 136, 520, 214);
    auto* providerCaption = new QLabel(QStringLiteral("Криптопровайдер"), this);
    providerCaption->move(22, 164);
    providers_ = new QComboBox(this);
    providers_->setObjectName(QStringLiteral("providers"));
    providers_->setGeometry(150, 160, 368, 24);
    auto* deviceCaption = new QLabel(QStringLiteral("Устройство"), this);
    deviceCaption->move(22, 196);
    devices_ = new QComboBox(this);
    devices_->setObjectName(QStringLiteral("devices"));
    devices_->setGeometry(150, 192, 368, 24);

    operator_ = new QPushButton(QStringLiteral("Загрузить сертификат"), this);
    operator_->setObjectName(QStringLiteral("operatorSettings"));
    operator_->resize(170, 26);

    for (QPushButton* button : {create_, get_, print_, operator_}) button->setAutoDefault(false);

    layoutPanel();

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
    const QRect frame = carrierFrame_->geometry();
    int y = devices_->geometry().bottom() + 8;
    for (auto& line : lines_) {
        line = new LinkLabel(this);
        line->setLabelFont(14, 600);
        line->setColour(kGrey);
        line->move(frame.left() + 14, y);
        y += kLineStep;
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
    contact_->move(width() - contact_->width() - 16, height() - 26);

    certificate_ = new LinkLabel(this);
    certificate_->setObjectName(QStringLiteral("operatorCertificate"));
    certificate_->setLabelFont(14, 600);
    certificate_->setColour(kGreen);
    certificate_->setLabelText(QStringLiteral("СЕРТИФИКАТ"));
    certificate_->move(16, height() - 26);
    certificate_->hide();
}

void MainWindow::showOperatorCertificate(bool present, std::function<void()> viewer) {
    const QRect frame = carrierFrame_->geometry();
    const int y = height() - 26 + (certificate_->height() - operator_->height()) / 2;
    if (present) {
        certificate_->setClickAction(std::move(viewer));
        certificate_->show();
        operator_->setText(QStringLiteral("Заменить сертификат"));
        operator_->move(frame.left() + 2 + kOperatorShift, y);
    } else {
        certificate_->setClickAction({});
        certificate_->hide();
        operator_->setText(QStringLiteral("Загрузить сертификат"));
        operator_->move(frame.left() + 2, y);
    }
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
    if (it == commands_.end() || !it->second || commandRunning_) return;
    commandRunning_ = true;
    it->second();
    commandRunning_ = false;
}

void MainWindow::start() {
    if (source_.hasLibraries()) refreshDeviceList(std::nullopt, 0);
    if (selected_) focusMarker();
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
}

void MainWindow::closeEvent(QCloseEvent* event) {
    stopMonitor();
    QDialog::closeEvent(event);
}

void MainWindow::refreshDeviceList(std::optional<std::string> slotDescription, long slot) {
    applySnapshot(panelLock_.enumerate(source_, std::move(slotDescription), slot));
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
            create_->setEnabled(false);
            get_->setEnabled(false);
            marker_->setEnabled(false);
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
    create_->setEnabled(state.createEnabled);
    get_->setEnabled(state.getEnabled);
    marker_->setEnabled(state.markerEnabled);
    if (selected_ && tokenShown_ && !commandRunning_)
        QTimer::singleShot(0, this, [this] {
            if (tokenShown_ && !commandRunning_) tokenShown_();
        });
}

QString MainWindow::marker() const {
    return marker_->text();
}

void MainWindow::focusMarker() {
    if (marker_->isEnabled()) marker_->setFocus();
}

}  // namespace quorvex::gui
