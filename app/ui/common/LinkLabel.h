#pragma once
#include <QLabel>
#include <QUrl>
#include <functional>

namespace quorvex::gui {

// A label of the main window: Arial with the Russian character set, its own
// colour, sized to its text, optionally a link (opened in the browser) or a
// click action. Without either it keeps the arrow cursor and ignores clicks;
// with one it also takes the focus and answers Enter and Space.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent);

    // `pixelHeight` is the classic height at 96 dots an inch; the font is set
    // in points so that it follows the screen scale.
    void setLabelFont(int pixelHeight, int weight);
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }
    // Replaces the text and resizes the label to it, keeping its position.
    void setLabelText(const QString& text);
    void setLink(const QUrl& link);
    void setClickAction(std::function<void()> action);
    bool clickable() const { return link_.isValid() || bool(action_); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // A clickable label is reached with Tab and activated with Enter or Space.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateCursor();
    void activate();

    QColor colour_;
    QUrl link_;
    std::function<void()> action_;
};

}  // namespace quorvex::gui
