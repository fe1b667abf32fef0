#include "ui/common/KeyboardAccess.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>

namespace quorvex::gui {

namespace {

// Enter on a focused push button presses that button, whether or not it is
// the window's default; a window without a default button (the main window)
// then still answers Enter on a button and ignores it elsewhere. A button
// that does not take Enter itself lets the key travel up to its window, where
// this filter sees it before the window's own default-button rule.
class EnterPressesFocusedButton : public QObject {
public:
    explicit EnterPressesFocusedButton(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QStringLiteral("enterPressesFocusedButton"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)) {
            // Showing and activating the window reset the style's notion of
            // a keyboard user; the focus frame is to stay drawn.
            window_->setAttribute(Qt::WA_KeyboardFocusChange);
            if (event->type() == QEvent::Show) orderTabByReading(window_);
        }
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (!button || button->window() != window_ || !button->isEnabled() || !button->isVisible())
            return false;
        if (!key->isAutoRepeat()) button->click();
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

void prepareKeyboardAccess(QWidget* window) {
    if (!window ||
        window->findChild<QObject*>(QStringLiteral("enterPressesFocusedButton"), Qt::FindDirectChildrenOnly))
        return;
    // Styles draw the focus frame only once the window has seen a keyboard
    // focus change; a keyboard user needs it before the first Tab.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    new EnterPressesFocusedButton(window);
}

bool readsBefore(const QWidget* a, const QWidget* b) {
    const QWidget* window = a->window();
    const QRect ra(a->mapTo(window, QPoint(0, 0)), a->size());
    const QRect rb(b->mapTo(window, QPoint(0, 0)), b->size());
    const int ca = ra.center().y(), cb = rb.center().y();
    const bool sameRow = (ca >= rb.top() && ca <= rb.bottom()) || (cb >= ra.top() && cb <= ra.bottom());
    if (!sameRow) return ca < cb;
    return ra.left() < rb.left();
}

void orderTabByReading(QWidget* window) {
    std::vector<QWidget*> chain = tabChain(window);
    // Insertion sort: the row rule is not a strict ordering for odd layouts,
    // which the standard sorts do not allow.
    for (std::size_t i = 1; i < chain.size(); ++i)
        for (std::size_t j = i; j > 0 && readsBefore(chain[j], chain[j - 1]); --j)
            std::swap(chain[j], chain[j - 1]);
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void chainTabOrder(std::initializer_list<QWidget*> widgets) {
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

std::vector<QWidget*> tabChain(QWidget* window) {
    std::vector<QWidget*> chain;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->window() != window || !w->isVisible() || !w->isEnabled()) continue;
        if (!(w->focusPolicy() & Qt::TabFocus)) continue;
        if (w->focusProxy()) continue;  // the proxy itself is in the chain
        chain.push_back(w);
    }
    return chain;
}

}  // namespace quorvex::gui
