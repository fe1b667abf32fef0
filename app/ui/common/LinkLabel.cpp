/*
 * Shows plain text in a caller-chosen font and colour, sized to that text. A link or a click
 * action makes it clickable. `updateCursor` then switches the cursor and focus policy, and
 * `activate` is reached from a left click or from Enter or Space. While focused, a focus frame is
 * painted over the text.
 */
#include "ui/common/LinkLabel.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace quorvex::gui {

// Takes no room until `setLabelText` gives it text.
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

// Runs after every change to the link or action, so the cursor and Tab focus always follow
// `clickable()`.
void LinkLabel::updateCursor() {
    if (clickable()) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    } else {
        unsetCursor();
        setFocusPolicy(Qt::NoFocus);
    }
}

void LinkLabel::activate() {
    // When both are set, the link opens first and then the action runs.
    if (link_.isValid()) QDesktopServices::openUrl(link_);
    if (action_) action_();
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) activate();
    QLabel::mousePressEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    const bool press =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Only Enter or Space with no modifier other than the keypad one counts; a held key activates
    // once, and its repeats are swallowed.
    if (press && clickable() && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (!event->isAutoRepeat()) activate();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    QStylePainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    // Forces the style to draw the frame however the focus arrived.
    frame.state |= QStyle::State_KeyboardFocusChange;
    frame.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, frame);
}

}  // namespace quorvex::gui
