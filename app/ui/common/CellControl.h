#pragma once
#include <QDialog>
#include <QWidget>

namespace quorvex::gui {

// Draws a value one character per box, so long numbers can be checked
// character by character. Neighbouring boxes share their border line. A value
// wider than `maxWidth` wraps onto as many rows of boxes as it needs.
class CellControl : public QWidget {
    Q_OBJECT
public:
    CellControl(const QString& text, int maxWidth, QWidget* parent);
    int side() const { return side_; }
    int cellCount() const { return int(text_.size()); }
    int columns() const { return columns_; }
    int rows() const { return columns_ > 0 ? (cellCount() + columns_ - 1) / columns_ : 0; }
    QString text() const { return text_; }
    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString text_;
    QFont font_;
    int side_ = 0;
    int columns_ = 1;
};

// The borderless pop-up of the review dialog holding one cell control; it is
// exactly as large as the boxes. A click on them, Escape, Enter or Space
// closes it. Its rows of boxes fit the available width of the screen it opens
// on; `anchor` (global coordinates, e.g. the row it shows) is where it goes:
// just below, or above when there is no room below.
class CellPopup : public QDialog {
    Q_OBJECT
public:
    CellPopup(const QString& text, QWidget* owner, const QRect& anchor = {});
    CellControl* cells() const { return cells_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CellControl* cells_;
};

}  // namespace quorvex::gui
