#pragma once
#include <QDialog>
#include <QWidget>

namespace quorvex::gui {

// Draws a value one character per box, so long numbers can be checked
// character by character. Neighbouring boxes share their border line.
class CellControl : public QWidget {
    Q_OBJECT
public:
    CellControl(const QString& text, QWidget* parent);
    int side() const { return side_; }
    int cellCount() const { return int(text_.size()); }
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
};

// The borderless pop-up of the review dialog holding one cell control; it is
// exactly as large as the row of boxes, and any click on them closes it.
class CellPopup : public QDialog {
    Q_OBJECT
public:
    CellPopup(const QString& text, QWidget* owner);
    CellControl* cells() const { return cells_; }

private:
    CellControl* cells_;
};

}  // namespace quorvex::gui
