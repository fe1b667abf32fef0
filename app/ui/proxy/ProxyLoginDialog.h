#pragma once
#include <QDialog>
#include <optional>
#include <string>

#include "reqsys/ProxyLogin.h"

class QLabel;
class QLineEdit;

namespace quorvex::gui {

// Asks for the proxy's user name and password when the proxy answers 407,
// as a browser does: which proxy asks, whether the last login was refused,
// a user name and a masked password, "Войти" and "Отмена".
class ProxyLoginDialog : public QDialog {
    Q_OBJECT
public:
    ProxyLoginDialog(const QString& proxy, bool refused, QWidget* owner);

    QLineEdit* userField() const { return user_; }
    QLineEdit* passwordField() const { return password_; }
    QString message() const;
    // The login typed; the copies made on the way are wiped, the fields emptied.
    ProxyLogin takeLogin();

private:
    QLabel* message_;
    QLineEdit* user_;
    QLineEdit* password_;
};

inline constexpr const char* kProxyLoginCaption = "Вход на прокси-сервер";

// The prompt the transport calls from any thread: the dialog opens on the GUI
// thread over the active window, and the calling thread waits for the answer.
std::optional<ProxyLogin> askProxyLoginOnDesktop(const std::string& proxy, bool refused);

}  // namespace quorvex::gui
