#pragma once
#include <QDialog>

#include "ui/Interaction.h"

class QProgressBar;
class QTimer;

namespace quorvex::gui {

// The caption-less wait windows shown while the GUI thread works: two lines
// of text and, except for the start-up window, a progress bar. They have no
// buttons and cannot be closed by the user. The work they wait for runs on a
// worker while the GUI thread turns its event loop, so they keep repainting.
class WaitWindowWidget : public QDialog {
    Q_OBJECT
public:
    WaitWindowWidget(WaitWindow kind, QWidget* owner);
    // The window of a slow step: the step's words and a bar that only moves.
    static WaitWindowWidget* forStep(const QString& words, QWidget* owner);

    WaitWindow kind() const { return kind_; }
    QString firstLine() const;
    // Moves the bar on by `amount`; the issue window's bar wraps around, as it
    // only shows that something is going on. A hidden window is not advanced.
    void advance(int amount);
    int position() const;
    // Places, shows and repaints the window without taking user input.
    void present();
    // The window has been painted at least once.
    bool painted() const { return painted_; }
    QProgressBar* bar() const { return bar_; }

protected:
    void reject() override {}  // Escape does not close it
    void paintEvent(QPaintEvent* event) override;
    // Stays centred over its owner when the owner moves or changes size.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WaitWindowWidget(const QString& firstLine, QWidget* owner);
    void build(const QString& firstLine, int range);
    void centre();

    WaitWindow kind_;
    QString firstLine_;
    QProgressBar* bar_ = nullptr;
    // Diagnostics: between two probes the bar creeps towards the next step,
    // so that a slow probe does not look like a hang.
    QTimer* creep_ = nullptr;
    int position_ = 0;
    bool painted_ = false;
};

}  // namespace quorvex::gui
