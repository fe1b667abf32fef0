#include "ui/common/CellControl.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

namespace quorvex::gui {

namespace {

// The screen a pop-up opens on: the anchor's, else the owner's, else the primary one.
QRect availableArea(const QRect& anchor, const QWidget* owner) {
    QScreen* screen = nullptr;
    if (!anchor.isNull()) screen = QGuiApplication::screenAt(anchor.center());
    if (!screen && owner) screen = owner->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// Room left on both sides of the pop-up, so it never touches the screen's edge.
constexpr int kScreenMargin = 16;

}  // namespace

CellControl::CellControl(const QString& text, int maxWidth, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("CellControl"));
    font_ = QFont(QStringLiteral("Courier New"));
    font_.setStyleHint(QFont::Monospace);
    font_.setPointSize(14);
    font_.setBold(true);
    font_.setStyleStrategy(QFont::PreferAntialias);
    side_ = QFontMetrics(font_).boundingRect(QLatin1Char('A')).height() + 6;
    side_ = std::max(side_, QFontMetrics(font_).height() + 6);
    // n boxes in a row take n * (side - 1) + 1 pixels.
    const int fit = std::max(1, (maxWidth - 1) / (side_ - 1));
    columns_ = std::max(1, std::min(int(text_.size()), fit));
    setFocusPolicy(Qt::StrongFocus);
    // What a screen reader says: the value itself, read character by character
    // by the reader's own commands.
    setAccessibleName(text_);
    setAccessibleDescription(QStringLiteral("Значение по знакам"));
    setFixedSize(sizeHint());
}

// Neighbouring boxes share their border line, so n boxes of side s take
// n * (s - 1) + 1 pixels: every box, the last included, has all four borders.
QSize CellControl::sizeHint() const {
    return QSize(columns_ * (side_ - 1) + 1, std::max(1, rows()) * (side_ - 1) + 1);
}

void CellControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);  // QWidget painting is double-buffered already
    painter.fillRect(rect(), Qt::white);
    painter.setFont(font_);
    painter.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < text_.size(); ++i) {
        const int left = (i % columns_) * (side_ - 1);
        const int top = (i / columns_) * (side_ - 1);
        // A 1-pixel outline of a w x h rectangle covers w + 1 x h + 1 pixels.
        painter.drawRect(QRect(left, top, side_ - 1, side_ - 1));
        QRect textArea(left + 1, top + 3, side_ - 2, side_ - 4);
        painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignTop, QString(text_[i]));
    }
}

void CellControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

CellPopup::CellPopup(const QString& text, QWidget* owner, const QRect& anchor)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("cellPopup"));
    setWindowFlag(Qt::NoDropShadowWindowHint, false);
    setAccessibleName(QStringLiteral("Значение"));
    const QRect area = availableArea(anchor, owner);
    cells_ = new CellControl(text, area.width() - 2 * kScreenMargin, this);
    cells_->move(0, 0);
    setFixedSize(cells_->size());
    connect(cells_, &CellControl::clicked, this, [this] { done(0); });
    cells_->setFocus();
    if (!anchor.isNull()) {
        // Next to the row: below it, or above it when the screen ends first.
        QPoint at(anchor.left(), anchor.bottom() + 1);
        if (at.y() + height() > area.bottom()) at.setY(anchor.top() - height());
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height())));
        move(at);
    }
}

void CellPopup::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_F2:
            done(0);
            return;
        default:
            QDialog::keyPressEvent(event);  // Escape rejects
    }
}

}  // namespace quorvex::gui
