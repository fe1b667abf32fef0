#include "ui/common/CellControl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace quorvex::gui {

CellControl::CellControl(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("CellControl"));
    font_ = QFont(QStringLiteral("Courier New"));
    font_.setStyleHint(QFont::Monospace);
    font_.setPointSize(14);
    font_.setBold(true);
    font_.setStyleStrategy(QFont::PreferAntialias);
    side_ = QFontMetrics(font_).boundingRect(QLatin1Char('A')).height() + 6;
    side_ = std::max(side_, QFontMetrics(font_).height() + 6);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

// Neighbouring boxes share their border line, so n boxes of side s take
// n * (s - 1) + 1 pixels: every box, the last included, has all four borders.
QSize CellControl::sizeHint() const {
    return QSize(int(text_.size()) * (side_ - 1) + 1, side_);
}

void CellControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);  // QWidget painting is double-buffered already
    painter.fillRect(rect(), Qt::white);
    painter.setFont(font_);
    painter.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < text_.size(); ++i) {
        const int left = i * (side_ - 1);
        // A 1-pixel outline of a w x h rectangle covers w + 1 x h + 1 pixels.
        painter.drawRect(QRect(left, 0, side_ - 1, side_ - 1));
        QRect textArea(left + 1, 3, side_ - 2, side_ - 4);
        painter.drawText(textArea, Qt::AlignHCenter | Qt::AlignTop, QString(text_[i]));
    }
}

void CellControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

CellPopup::CellPopup(const QString& text, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("cellPopup"));
    setWindowFlag(Qt::NoDropShadowWindowHint, false);
    cells_ = new CellControl(text, this);
    cells_->move(0, 0);
    setFixedSize(cells_->size());
    connect(cells_, &CellControl::clicked, this, [this] { done(0); });
}

}  // namespace quorvex::gui
