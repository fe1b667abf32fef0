/*
 * Builds and drives the frameless wait dialogs: two lines of text, an optional progress bar and,
 * for diagnostics, a timer that nudges the bar forward by itself. The bar's range depends on the
 * kind: 200 for diagnostics, 100 for key generation and issue, 0 (a bar that only moves) for step
 * windows, and no bar for start-up. present() shows the window and advance() moves its bar; both
 * repaint and process pending non-input events, so the window is drawn even while the GUI thread
 * is otherwise busy. An event filter on the owner's top-level window keeps the dialog centred over
 * it.
 */
#include "ui/common/WaitWindow.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/WaitWindowTexts.h"

namespace quorvex::gui {

namespace {

// How far the diagnostics bar creeps within one probe's step of 20.
constexpr int kCreepSpan = 19;

// A range of 0 makes QProgressBar show a bar that only moves instead of a level; start-up's 0 is
// not used, because its constructor passes -1.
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
    // Reached only for a value that is none of the listed kinds.
    return 0;
}

}  // namespace

WaitWindowWidget::WaitWindowWidget(WaitWindow kind, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), kind_(kind) {
    build(QString::fromUtf8(waitWindowFirstLine(kind)), kind == WaitWindow::Startup ? -1 : rangeOf(kind));
}

WaitWindowWidget::WaitWindowWidget(const QString& firstLine, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), kind_(WaitWindow::Issue) {
    // Step windows take the Issue kind and range 0.
    build(firstLine, 0);
}

WaitWindowWidget* WaitWindowWidget::forStep(const QString& words, QWidget* owner) {
    return new WaitWindowWidget(words, owner);
}

// `range` -1: no bar; 0: a bar that only shows that something goes on.
void WaitWindowWidget::build(const QString& firstLine, int range) {
    firstLine_ = firstLine;
    setObjectName(QStringLiteral("waitWindow"));
    // Closing only hides the window; it is not deleted then.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A reader announces the window by its words; it has no title bar.
    setWindowTitle(firstLine);
    setAccessibleName(firstLine);
    setAccessibleDescription(QString::fromUtf8(kWaitWindowSecondLine));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* first = new QLabel(firstLine, this);
    first->setObjectName(QStringLiteral("firstLine"));
    auto* second = new QLabel(QString::fromUtf8(kWaitWindowSecondLine), this);
    layout->addWidget(first);
    layout->addWidget(second);
    if (range >= 0) {
        bar_ = new QProgressBar(this);
        bar_->setObjectName(QStringLiteral("progress"));
        bar_->setRange(0, range);
        bar_->setValue(0);
        bar_->setTextVisible(false);
        bar_->setAccessibleName(firstLine);
        layout->addWidget(bar_);
    }
    if (kind_ == WaitWindow::Diagnostics && bar_) {
        creep_ = new QTimer(this);
        creep_->setInterval(300);
        connect(creep_, &QTimer::timeout, this, [this] {
            // Never past the step the running probe will end.
            const int ceiling = std::min(position_ + kCreepSpan, bar_->maximum());
            // A hidden window does not creep.
            if (isVisible() && bar_->value() < ceiling) bar_->setValue(bar_->value() + 1);
        });
        creep_->start();
    }
    setStyleSheet(QStringLiteral("QDialog#waitWindow { border: 1px solid #808080; }"));
    // The window takes the size its texts need in the current font and scale,
    // never less than the classic 252 pixels.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(252);
    // Watching the owner's top-level window lets eventFilter recentre this one when that window
    // moves or is resized.
    if (QWidget* over = parentWidget() ? parentWidget()->window() : nullptr) over->installEventFilter(this);
}

bool WaitWindowWidget::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() && parentWidget() &&
        watched == parentWidget()->window())
        centre();
    return QDialog::eventFilter(watched, event);
}

void WaitWindowWidget::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // Set after the first paint, so painted() reports whether the window has ever been drawn.
    painted_ = true;
}

QString WaitWindowWidget::firstLine() const {
    return firstLine_;
}

int WaitWindowWidget::position() const {
    return position_;
}

void WaitWindowWidget::advance(int amount) {
    // Without a bar (start-up) or while hidden, the position does not change.
    if (!bar_ || !isVisible()) return;
    position_ += amount;
    // A bar that only moves still counts the position, but its value is never set.
    if (bar_->maximum() == 0) return;  // it moves by itself
    // With an issue maximum of 100, a position of 95 advanced by 10 becomes 105 % 101 = 4, so the
    // bar starts again near zero.
    if (kind_ == WaitWindow::Issue && position_ > bar_->maximum()) position_ %= bar_->maximum() + 1;
    // Other kinds stop at the maximum, while the position itself may keep growing past it.
    bar_->setValue(std::min(position_, bar_->maximum()));
    repaint();
    // User input is excluded, so clicks and keys are not handled while the caller holds the GUI
    // thread.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WaitWindowWidget::centre() {
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    // The window centres over its owner's window if that window is visible, otherwise over the
    // primary screen's available area, otherwise over a fixed 800 by 600 area.
    QRect area = over && over->isVisible() ? over->frameGeometry()
                                           : (QGuiApplication::primaryScreen()
                                                  ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 800, 600));
    // rect() is in the window's own coordinates, so subtracting its centre puts the window's
    // middle on the area's centre.
    move(area.center() - rect().center());
}

void WaitWindowWidget::present() {
    // The size is settled first, so that centring uses the size the texts need.
    adjustSize();
    centre();
    show();
    raise();
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace quorvex::gui
