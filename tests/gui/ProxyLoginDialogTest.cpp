// A proxy that asks for a login (407) gets one from the desktop's dialog,
// through a real Squid with a Basic login.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <optional>

#include "ModalDriver.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ProxyLogin.h"
#include "support/ReqsysPeer.h"
#include "support/SquidProxy.h"
#include "ui/common/GuiThread.h"
#include "ui/proxy/ProxyLoginDialog.h"

namespace quorvex::gui {
namespace {

using quorvex::test::ReqsysPeer;
using quorvex::test::SquidProxy;
using test::ModalDriver;

// Sets or unsets an environment variable for one scope and, on destruction, puts back the value it
// had or unsets it if there was none. Destruction runs in reverse order, so `proxy` below is
// undone before `a`: https_proxy first returns to unset, then to its value from before the test.
class Env {
public:
    Env(const char* name, std::optional<std::string> value) : name_(name) {
        // When the variable was not set, old_ stays empty and the destructor unsets it.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~Env() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Returns the caption whose buddy is `field`, or null when no label in the dialog points at it.
QLabel* labelFor(QWidget* dialog, QWidget* field) {
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->buddy() == field) return label;
    return nullptr;
}

// Skipped when the proxy program is not installed.
TEST(ProxyLoginDialog, A407IsAnsweredFromTheDesktopDialogAndKeptForTheRun) {
    if (!SquidProxy::program()) GTEST_SKIP() << "squid is not installed (scripts/install-deps)";
    // Every proxy variable, in both cases, and the desktop variable are cleared, so the outcome
    // does not depend on the environment the test was started in.
    Env a("https_proxy", std::nullopt), b("HTTPS_PROXY", std::nullopt), c("http_proxy", std::nullopt),
        d("HTTP_PROXY", std::nullopt), e("no_proxy", std::nullopt), f("NO_PROXY", std::nullopt),
        g("XDG_CURRENT_DESKTOP", std::nullopt);
    ReqsysPeer peer;
    SquidProxy squid(SquidProxy::Login{"bob", "секрет"});
    ASSERT_TRUE(squid.running()) << squid.failure();
    Env proxy("https_proxy", squid.url());
    // Any remembered login is dropped and the desktop dialog is made the prompt before the first
    // call.
    forgetProxyLogin();
    setProxyLoginPrompt(askProxyLoginOnDesktop);
    const std::string marker = peer.createMarker();

    ModalDriver driver;
    // First dialog: the login button is disabled while both fields are empty; a wrong password is
    // entered and submitted, so the proxy answers 407 again.
    driver.on<ProxyLoginDialog>("wrong password", [&](ProxyLoginDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Вход на прокси-сервер"));
        EXPECT_EQ(dialog->message(), QString::fromStdString("Прокси-сервер " + squid.url() +
                                                            " требует имя пользователя и пароль."));
        // Keyboard and screen-reader users find both fields by their labels.
        QLabel* user = labelFor(dialog, dialog->userField());
        QLabel* password = labelFor(dialog, dialog->passwordField());
        ASSERT_TRUE(user && password);
        EXPECT_EQ(user->text(), QStringLiteral("&Имя пользователя:"));
        EXPECT_EQ(password->text(), QStringLiteral("&Пароль:"));
        EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
        EXPECT_FALSE(dialog->findChild<QPushButton*>("login")->isEnabled());
        QTest::keyClicks(dialog->userField(), "bob");
        dialog->passwordField()->setText(QStringLiteral("неверный"));
        dialog->findChild<QPushButton*>("login")->click();
    });
    // Second dialog: the message now reports the rejection, and Return in the password field
    // submits the right login.
    driver.on<ProxyLoginDialog>("right password", [&](ProxyLoginDialog* dialog) {
        EXPECT_EQ(dialog->message(),
                  QString::fromStdString("Прокси-сервер " + squid.url() +
                                         " отклонил имя пользователя или пароль.\nВведите их еще раз."));
        QTest::keyClicks(dialog->userField(), "bob");
        dialog->passwordField()->setText(QStringLiteral("секрет"));
        QTest::keyClick(dialog->passwordField(), Qt::Key_Return);
    });
    CallResult first, second;
    // The calls run off the GUI thread so the GUI thread stays free to show the dialogs and run
    // the driver's timer. Only two dialogs are scripted, so the second call must get through on
    // the login kept from the first.
    runOffGuiThread([&] {
        first = callEndpoint(Endpoint::GetSubject, {{"marker", marker}});
        second = callEndpoint(Endpoint::GetSubject, {{"marker", marker}});
    });
    EXPECT_EQ(first.status, 200) << first.transportError;
    EXPECT_EQ(second.status, 200) << second.transportError;
    EXPECT_TRUE(driver.finished()) << driver.pending();
    // Both calls went through the proxy to the request system's port.
    EXPECT_EQ(squid.tunnelsTo(peer.requestSystemPort(), 2), 2);
    // The global prompt and the kept login are reset so later tests start without them.
    setProxyLoginPrompt(nullptr);
    forgetProxyLogin();
}

}  // namespace
}  // namespace quorvex::gui
