#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>

namespace quorvex::gui::test {

// A button's text as the user reads it: Qt's standard buttons carry the
// mnemonic marker of their translation ("&Да").
inline QString shownText(const QAbstractButton* button) {
    return QString(button->text()).remove(QLatin1Char('&'));
}

// Plays the user at modal windows: each step waits until the active modal
// window satisfies its condition, then acts on it. Actions run from a queued
// call, so a modal loop they open does not stop the driver.
class ModalDriver : public QObject {
public:
    struct Step {
        std::string what;  // for failure messages
        std::function<bool(QWidget*)> ready;
        std::function<void(QWidget*)> act;
    };

    ModalDriver() {
        timer_.setInterval(15);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    // Acts when the active modal window is of type W (and `ready` agrees).
    template <class W>
    void on(std::string what, std::function<void(W*)> act, std::function<bool(W*)> ready = {}) {
        steps_.push_back({std::move(what),
                          [ready](QWidget* w) {
                              auto* typed = qobject_cast<W*>(w);
                              return typed && (!ready || ready(typed));
                          },
                          [act](QWidget* w) { act(qobject_cast<W*>(w)); }});
    }

    bool finished() const { return steps_.empty() && !acting_; }
    std::string pending() const { return steps_.empty() ? std::string() : steps_.front().what; }
    std::vector<std::string> done;

private:
    void poll() {
        if (steps_.empty() || acting_) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !steps_.front().ready(modal)) return;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        acting_ = true;
        QPointer<QWidget> target(modal);
        QTimer::singleShot(0, this, [this, step, target] {
            done.push_back(step.what);
            // The action may open modal windows of its own; later steps run meanwhile.
            acting_ = false;
            if (target) step.act(target);
        });
    }

    QTimer timer_;
    std::deque<Step> steps_;
    bool acting_ = false;
};

}  // namespace quorvex::gui::test
