#pragma once
#include <QDialog>

#include "wizard/WizardWindows.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace quorvex::gui {

// "Данные запроса пользователя": what the request system prepared, shown
// before any key is made. "Данные верны" accepts, "Отмена" or closing rejects.
// A click on a row with a value shows it enlarged, one character per box.
class ReviewDialog : public QDialog {
    Q_OBJECT
public:
    ReviewDialog(const RequestReview& review, QWidget* owner);

    QTableWidget* table() const { return table_; }
    QString labelText(const char* objectName) const;

    // Shows the value of a row in the cell pop-up; nothing for an empty value.
    void showRowValue(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* table_;
    QPushButton* confirm_;
};

}  // namespace quorvex::gui
