// The desktop start-up: the splash window is on screen, painted, before the
// first check runs and until the main window takes over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ModalDriver.h"
#include "app/DesktopStartup.h"
#include "app/DiagnosticsReportDialog.h"
#include "ui/common/QtInteraction.h"
#include "ui/common/WaitWindow.h"

namespace quorvex::gui::test {
namespace {

// Every check passes at once; the tests watch the splash from inside them.
StartupEnvironment passingEnvironment(QtInteraction& ui) {
    // Starts from the real desktop environment and replaces each check with a stub that passes, so
    // the only dialogs that appear are the ones a test brings on itself.
    StartupEnvironment env = desktopStartupEnvironment(ui, {});
    // One provider of kind 1, so the startup has a non-empty provider list to pass on.
    env.enumerateProviders = [] {
        ProviderList list;
        auto provider = std::make_shared<cryptoProviderData>();
        provider->kind = 1;
        list.push_back(provider);
        return list;
    };
    // An empty optional means the temporary-folder test found no failure.
    env.testTemporaryFolder = [] { return std::optional<TemporaryFolderFailure>(); };
    env.documentEngineAvailable = [] { return true; };
    env.checkProviderVersion = [](Interaction&, const ProviderList&) { return true; };
    env.findNationalRoots = [] {
        NationalRootsPresence present;
        present.gost2001 = present.gost2012 = true;
        return present;
    };
    // Answered and current together report that the update server replied and no newer version
    // exists, so startup goes on without a question.
    env.checkForUpdate = [](Interaction&) {
        UpdateCheckResult result;
        result.answered = result.current = true;
        return result;
    };
    return env;
}

// The null check comes first and short-circuits, so the other tests never touch a missing splash;
// the splash must be visible, painted and showing the startup line.
bool splashOnScreen(const QtInteraction& ui) {
    return ui.splash() && ui.splash()->isVisible() && ui.splash()->painted() &&
           ui.splash()->firstLine() == "Производится запуск приложения.";
}

TEST(DesktopStartup, SplashIsPaintedBeforeTheFirstCheckAndStaysUntilTheMainWindow) {
    QtInteraction ui;
    StartupEnvironment env = passingEnvironment(ui);
    bool shownAtFirstCheck = false, shownAtMainWindow = false;
    // The stub is wrapped rather than replaced: the wrapper records the splash state at the moment
    // of enumeration, which stands as the first check, and then still returns the passing provider
    // list.
    auto enumerate = env.enumerateProviders;
    env.enumerateProviders = [&] {
        shownAtFirstCheck = splashOnScreen(ui);
        return enumerate();
    };
    // The main window is stubbed out, so the test only records whether the splash is still up at
    // the hand-over and then lets startup return.
    env.runMainWindow = [&](const ProviderList&) { shownAtMainWindow = splashOnScreen(ui); };

    EXPECT_EQ(runDesktopStartup(ui, env).stop, StartupStop::None);
    EXPECT_TRUE(shownAtFirstCheck);
    EXPECT_TRUE(shownAtMainWindow);
    // After the run the splash object is gone, not merely hidden.
    EXPECT_EQ(ui.splash(), nullptr);
}

TEST(DesktopStartup, SplashStepsAsideForAStartupQuestionAndClosesWhenTheSequenceStops) {
    QtInteraction ui;
    StartupEnvironment env = passingEnvironment(ui);
    // A default NationalRootsPresence is used so that the roots check fails and startup asks
    // whether to install the roots.
    env.findNationalRoots = [] { return NationalRootsPresence{}; };
    bool splashHiddenDuringQuestion = false;
    ModalDriver driver;
    // The splash must still exist but be hidden while the question is shown; clicking "Нет"
    // declines the install, which stops the sequence.
    driver.on<QMessageBox>("root question: Нет", [&](QMessageBox* box) {
        splashHiddenDuringQuestion = ui.splash() && !ui.splash()->isVisible();
        for (auto* button : box->buttons())
            if (shownText(button) == "Нет") button->click();
    });

    EXPECT_EQ(runDesktopStartup(ui, env).stop, StartupStop::RootInstallDeclined);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(splashHiddenDuringQuestion);
    EXPECT_EQ(ui.splash(), nullptr);
}

// Every server of the report on a closed loopback port: the probes fail at once.
struct ClosedServers {
    // Each server variable is saved and then pointed at port 1 on loopback, where nothing listens,
    // so connections are refused at once instead of timing out.
    ClosedServers() {
        for (const char* variable : kVariables) {
            saved.emplace_back(variable, qgetenv(variable));
            qputenv(variable, "127.0.0.1:1");
        }
    }
    // qgetenv returns a null array for a variable that was not set, so such variables are unset
    // again, while the others get their old value back.
    ~ClosedServers() {
        for (const auto& [variable, value] : saved)
            value.isNull() ? qunsetenv(variable) : qputenv(variable, value);
    }
    static constexpr const char* kVariables[] = {"QUORVEX_REQUEST_SYSTEM", "QUORVEX_EDOC_SERVER",
                                                 "QUORVEX_STATE_PORTAL", "QUORVEX_MAKER_SITE"};
    std::vector<std::pair<const char*, QByteArray>> saved;
};

// The error question at start-up has the error icon, and its diagnostics end
// in the same "Отчет" window as Ctrl+I, with "Копировать".
TEST(DesktopStartup, UnreachableServerOffersTheReportWindow) {
    // Declared first, so it is destroyed last and the environment stays redirected until the
    // startup run and the dialogs are gone.
    ClosedServers closed;
    QtInteraction ui;
    StartupEnvironment env = passingEnvironment(ui);
    // A default UpdateCheckResult reports no answer from the server, which leads to the
    // unreachable-server question.
    env.checkForUpdate = [](Interaction&) { return UpdateCheckResult{}; };
    ModalDriver driver;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The handler keeps the icon for a check after the run and clicks "Да", which asks for
    // diagnostics and so brings up the report window handled next.
    driver.on<QMessageBox>("Провести диагностику? Да", [&](QMessageBox* box) {
        icon = box->icon();
        EXPECT_EQ(box->windowTitle(), "Ошибка");
        for (auto* button : box->buttons())
            if (shownText(button) == "Да") button->click();
    });
    QString report;
    bool copyOffered = false;
    // Takes the report text and the state of the copy button, then accepts the window so startup
    // can go on to its stop.
    driver.on<DiagnosticsReportDialog>("Отчет", [&](DiagnosticsReportDialog* window) {
        EXPECT_EQ(window->windowTitle(), "Отчет");
        report = window->textView()->toPlainText();
        copyOffered = window->copyButton() && shownText(window->copyButton()) == "Копировать";
        window->accept();
    });

    EXPECT_EQ(runDesktopStartup(ui, env).stop, StartupStop::ServerUnreachable);
    // On failure, pending() lists the handlers that were never used.
    EXPECT_TRUE(driver.finished()) << driver.pending();
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_TRUE(copyOffered);
    EXPECT_TRUE(report.contains("Невозможно установить соединение с ЛК Острелин.")) << report.toStdString();
}

}  // namespace
}  // namespace quorvex::gui::test
