/*
 * Asks for a proxy's user name and password in a modal dialog and returns them as a ProxyLogin.
 * The message depends on whether the proxy refused the last login, and Войти stays disabled until
 * a user name is typed. takeLogin converts both fields to UTF-8 through a helper that overwrites
 * its intermediate buffers. askProxyLoginOnDesktop runs the whole exchange on the GUI thread over
 * the active modal or active window, and it returns nothing when the user cancels.
 */
#include "ui/proxy/ProxyLoginDialog.h"

#include <openssl/crypto.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/GuiThread.h"

namespace quorvex::gui {
namespace {

// Copies the UTF-8 bytes into the returned string, then overwrites the byte array with
// OPENSSL_cleanse and fills the passed string with spaces before clearing it.
std::string utf8Wiped(QString& text) {
    QByteArray utf8 = text.toUtf8();
    // The size is passed explicitly, so the copy keeps every byte, zero bytes included, and it is
    // taken before the wipe.
    std::string out(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    OPENSSL_cleanse(utf8.data(), static_cast<std::size_t>(utf8.size()));
    text.fill(QChar(u' '));
    text.clear();
    return out;
}

}  // namespace

ProxyLoginDialog::ProxyLoginDialog(const QString& proxy, bool refused, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("proxyLoginDialog"));
    setWindowTitle(QString::fromUtf8(kProxyLoginCaption));
    auto* layout = new QVBoxLayout(this);
    // When the proxy refused the last login, the message asks for the name and password again;
    // otherwise it says the proxy needs them.
    message_ =
        new QLabel(refused ? QStringLiteral("Прокси-сервер %1 отклонил имя пользователя или пароль.\n"
                                            "Введите их еще раз.")
                                 .arg(proxy)
                           : QStringLiteral("Прокси-сервер %1 требует имя пользователя и пароль.").arg(proxy),
                   this);
    message_->setWordWrap(true);
    message_->setObjectName(QStringLiteral("message"));
    layout->addWidget(message_);

    auto* form = new QFormLayout;
    user_ = new QLineEdit(this);
    user_->setObjectName(QStringLiteral("user"));
    user_->setAccessibleName(QStringLiteral("Имя пользователя"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setAccessibleName(QStringLiteral("Пароль"));
    auto* userLabel = new QLabel(QStringLiteral("&Имя пользователя:"), this);
    userLabel->setBuddy(user_);
    auto* passwordLabel = new QLabel(QStringLiteral("&Пароль:"), this);
    passwordLabel->setBuddy(password_);
    form->addRow(userLabel, user_);
    form->addRow(passwordLabel, password_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* login = buttons->addButton(QStringLiteral("&Войти"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    login->setObjectName(QStringLiteral("login"));
    cancel->setObjectName(QStringLiteral("cancel"));
    // Enter in either field triggers Войти, but only while it is enabled.
    login->setDefault(true);
    // No login without a user name.
    login->setEnabled(false);
    // The check runs again on every edit, so clearing the name disables Войти again.
    connect(user_, &QLineEdit::textChanged, login,
            [login](const QString& text) { login->setEnabled(!text.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    user_->setMinimumWidth(240);
    // A screen reader announces the message with the dialog.
    setAccessibleDescription(message_->text());
    user_->setFocus();
}

QString ProxyLoginDialog::message() const {
    return message_->text();
}

ProxyLogin ProxyLoginDialog::takeLogin() {
    // Local copies are handed to utf8Wiped, which empties them after the conversion.
    QString user = user_->text();
    QString password = password_->text();
    ProxyLogin login{utf8Wiped(user), utf8Wiped(password)};
    // Only the password field is emptied; the user name stays in its field.
    password_->clear();
    return login;
}

std::optional<ProxyLogin> askProxyLoginOnDesktop(const std::string& proxy, bool refused) {
    return callOnGuiThread([&]() -> std::optional<ProxyLogin> {
        // The active modal widget comes first, so the prompt opens over an open dialog; with
        // neither a modal nor an active window, the dialog has no owner.
        QWidget* owner = QApplication::activeModalWidget();
        if (!owner) owner = QApplication::activeWindow();
        ProxyLoginDialog dialog(QString::fromStdString(proxy), refused, owner);
        // The call waits under the wait cursor; the dialog must not.
        const bool cursorOverridden = QApplication::overrideCursor() != nullptr;
        if (cursorOverridden) QApplication::setOverrideCursor(Qt::ArrowCursor);
        const int answer = dialog.exec();
        if (cursorOverridden) QApplication::restoreOverrideCursor();
        // Cancelled or closed: no login is taken from the fields.
        if (answer != QDialog::Accepted) return std::nullopt;
        return dialog.takeLogin();
    });
}

}  // namespace quorvex::gui
