#include "ui/common/WaitWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/WaitWindowTexts.h"

namespace quorvex::gui {

namespace {

int rangeOf(WaitWindow kind) {
    switch (kind) {
        case WaitWindow::Diagnostics:
            return 200;
        case WaitWindow::KeyGeneration:
            return 100;
        case WaitWindow::Issue:
            return 100;
        case WaitWindow::Startup:
            return 0;
    }
    return 0;
}

}  // namespace

WaitWindowWidget::WaitWindowWidget(WaitWindow kind, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), kind_(kind) {
    setObjectName(QStringLiteral("waitWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* first = new QLabel(QString::fromUtf8(waitWindowFirstLine(kind)), this);
    first->setObjectName(QStringLiteral("firstLine"));
    auto* second = new QLabel(QString::fromUtf8(kWaitWindowSecondLine), this);
    layout->addWidget(first);
    layout->addWidget(second);
    if (kind != WaitWindow::Startup) {
        bar_ = new QProgressBar(this);
        bar_->setRange(0, rangeOf(kind));
        bar_->setValue(0);
        bar_->setTextVisible(false);
        layout->addWidget(bar_);
    }
    setStyleSheet(QStringLiteral("QDialog#waitWindow { border: 1px solid #808080; }"));
    // The window takes the size its texts need in the current font and scale,
    // never less than the classic 252 pixels.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(252);
}

void WaitWindowWidget::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    painted_ = true;
}

QString WaitWindowWidget::firstLine() const {
    return QString::fromUtf8(waitWindowFirstLine(kind_));
}

int WaitWindowWidget::position() const {
    return position_;
}

void WaitWindowWidget::advance(int amount) {
    if (!bar_ || !isVisible()) return;
    position_ += amount;
    if (kind_ == WaitWindow::Issue && position_ > bar_->maximum()) position_ %= bar_->maximum() + 1;
    bar_->setValue(std::min(position_, bar_->maximum()));
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitWindowWidget::present() {
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area = over && over->isVisible() ? over->frameGeometry()
                                           : (QGuiApplication::primaryScreen()
                                                  ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 800, 600));
    adjustSize();
    move(area.center() - rect().center());
    show();
    raise();
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace quorvex::gui
