#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;

namespace quorvex::gui {

// A modal prompt for a secret: a caption, one line of prompt, a masked field,
// "OK" and "Отмена". Used for the token PIN and for key passwords.
class PromptDialog : public QDialog {
    Q_OBJECT
public:
    PromptDialog(const QString& caption, const QString& prompt, QWidget* owner);
    QString value() const;
    QLineEdit* field() const { return field_; }
    QString prompt() const;

private:
    QString promptText_;
    QLabel* prompt_;
    QLineEdit* field_;
};

}  // namespace quorvex::gui
