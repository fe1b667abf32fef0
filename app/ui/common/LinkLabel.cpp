#include "ui/common/LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace quorvex::gui {

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    resize(0, 0);
}

void LinkLabel::setLabelFont(int pixelHeight, int weight) {
    QFont font(QStringLiteral("Arial"));
    // In points, so the text follows the screen's scale: 96 pixels an inch.
    font.setPointSizeF(pixelHeight * 72.0 / 96.0);
    font.setWeight(QFont::Weight(weight));
    setFont(font);
}

void LinkLabel::setColour(const QColor& colour) {
    colour_ = colour;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

void LinkLabel::setLabelText(const QString& text) {
    setText(text);
    // An empty label takes no room.
    if (text.isEmpty())
        resize(0, 0);
    else
        resize(sizeHint());
}

void LinkLabel::setLink(const QUrl& link) {
    link_ = link;
    updateCursor();
}

void LinkLabel::setClickAction(std::function<void()> action) {
    action_ = std::move(action);
    updateCursor();
}

void LinkLabel::updateCursor() {
    if (clickable())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (link_.isValid()) QDesktopServices::openUrl(link_);
        if (action_) action_();
    }
    QLabel::mousePressEvent(event);
}

}  // namespace quorvex::gui
