#pragma once
#include <QDialog>

namespace quorvex::gui {

// Confirms leaving the form window before the procedure is finished.
// "Нет, продолжить" (the default) stays, "Прервать" (accepted) leaves.
class AbandonDialog : public QDialog {
    Q_OBJECT
public:
    AbandonDialog(const QString& sentence, QWidget* owner);
    QString sentence() const { return sentence_; }

private:
    QString sentence_;
};

}  // namespace quorvex::gui
