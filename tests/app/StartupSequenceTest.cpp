/*
 * Tests runStartup against FakeMachine and ScriptedInteraction. FakeMachine's StartupEnvironment
 * callbacks record each check they are asked for and return canned results. ScriptedInteraction
 * records the messages shown and hands out queued answers. The tests pin the check order
 * (providers, temporary folder, document engine, provider version, national roots, update) and
 * confirm that a failed check shows its error and stops later checks and the main window. They
 * also cover how missing national roots are asked about and installed, and what the
 * unreachable-server and outdated-version stops do. The StartupChecks tests run the
 * temporary-folder, document-engine and operating-system probes on this machine.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "crypto/CryptoErrors.h"
#include "diagnostics/OperatingSystem.h"
#include "startup/DocumentEngineCheck.h"
#include "startup/StartupSequence.h"
#include "support/ScriptedInteraction.h"

namespace quorvex {
namespace {

using test::ScriptedInteraction;

// A machine where every check passes; each test breaks one thing and records
// what the sequence did.
struct FakeMachine {
    // Holds one provider, so the list is non-empty and the no-provider stop is not reached by
    // default.
    ProviderList providers{std::make_shared<cryptoProviderData>()};
    // Empty means the temporary folder check passes.
    std::optional<TemporaryFolderFailure> tempFailure;
    bool documentEngine = true;
    bool providerVersionOk = true;
    // The first flag is the 2001 root and the second is the 2012 root. Both are present, so by
    // default no install question is asked.
    NationalRootsPresence roots{true, true};
    // Per root: success, or the error it fails with.
    std::optional<ErrorCode> fail2001, fail2012;
    // Answered and current, so the update check lets startup reach the main window.
    UpdateCheckResult update{true, true, "1.36.1642"};

    // Holds only the checks, in call order. Installs, diagnostics, opened pages and main-window
    // runs are recorded separately, so the order assertions stay exact.
    std::vector<std::string> calls;
    std::vector<NationalRootKind> installed;
    std::vector<std::string> openedPages;
    int diagnosticsRuns = 0;
    int mainWindowRuns = 0;

    // Every callback captures this, so the returned environment must not outlive the FakeMachine.
    StartupEnvironment environment() {
        StartupEnvironment env;
        env.enumerateProviders = [this] {
            calls.push_back("providers");
            return providers;
        };
        env.testTemporaryFolder = [this] {
            calls.push_back("temp");
            return tempFailure;
        };
        env.documentEngineAvailable = [this] {
            calls.push_back("xml");
            return documentEngine;
        };
        env.checkProviderVersion = [this](Interaction& ui, const ProviderList&) {
            calls.push_back("csp");
            // The fake shows its own error box on failure. The "provider version" case expects
            // only that text, so the sequence must add no message of its own.
            if (!providerVersionOk) errorBox(ui, "csp refused");
            return providerVersionOk;
        };
        env.findNationalRoots = [this] {
            calls.push_back("roots");
            return roots;
        };
        env.installNationalRoot = [this](NationalRootKind kind) -> Status {
            installed.push_back(kind);
            // The attempt is recorded before the failure is returned, so a failed install still
            // appears in installed.
            const auto& failure = kind == NationalRootKind::Gost2001 ? fail2001 : fail2012;
            if (failure) return *failure;
            return {};
        };
        env.checkForUpdate = [this](Interaction&) {
            calls.push_back("update");
            return update;
        };
        env.runDiagnostics = [this](Interaction&, const ProviderList&) { ++diagnosticsRuns; };
        env.openDownloadPage = [this](const std::string& url) { openedPages.push_back(url); };
        env.runMainWindow = [this](const ProviderList&) { ++mainWindowRuns; };
        return env;
    }
};

using Stops = StartupStop;

TEST(StartupSequence, AllChecksPassInOrderAndTheMainWindowRuns) {
    FakeMachine m;
    ScriptedInteraction ui;
    const StartupOutcome outcome = runStartup(ui, m.environment());
    EXPECT_EQ(outcome.stop, Stops::None);
    // Update is the last check. The main window is not in calls but is counted once.
    EXPECT_EQ(m.calls, (std::vector<std::string>{"providers", "temp", "xml", "csp", "roots", "update"}));
    EXPECT_EQ(m.mainWindowRuns, 1);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(m.installed.empty());
}

TEST(StartupSequence, EachFailedCheckShowsItsMessageAndStops) {
    struct Case {
        const char* name;
        std::function<void(FakeMachine&)> breakIt;
        Stops stop;
        std::vector<std::string> texts;
    };
    // In the outdated case the fake update check shows nothing, so only the stop is checked and
    // the text list is empty.
    const std::vector<Case> cases = {
        {"temporary folder",
         [](FakeMachine& m) {
             m.tempFailure = TemporaryFolderFailure{"/nonexistent", "Отказано в доступе."};
         },
         Stops::TemporaryFolder,
         {"Запуск программы невозможен. Не удается создать файл во временной папке /nonexistent, ошибка: "
          "Отказано в "
          "доступе."}},
        {"document engine",
         [](FakeMachine& m) { m.documentEngine = false; },
         Stops::DocumentEngine,
         {"Запуск программы невозможен.\nНевозможно инициализировать объектную модель документа."}},
        {"provider version",
         [](FakeMachine& m) { m.providerVersionOk = false; },
         Stops::ProviderVersion,
         {"csp refused"}},
        {"no provider",
         [](FakeMachine& m) { m.providers.clear(); },
         Stops::NoGostProvider,
         {"Запуск программы невозможен.\nНе обнаружен криптопровайдер с поддержкой ГОСТ алгоритмов."}},
        {"outdated",
         [](FakeMachine& m) {
             // The server answered with 1.37.0, which is not current.
             m.update = {true, false, "1.37.0"};
         },
         Stops::OutdatedVersion,
         {}},
    };
    // Each case gets a fresh FakeMachine, so one break cannot leak into the next. SCOPED_TRACE
    // names the case on failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine m;
        c.breakIt(m);
        ScriptedInteraction ui;
        EXPECT_EQ(runStartup(ui, m.environment()).stop, c.stop);
        EXPECT_EQ(ui.texts(), c.texts);
        // Every message from these stops must be an error box captioned "Ошибка".
        for (const auto& shown : ui.messages) {
            EXPECT_EQ(shown.kind, MessageKind::Error);
            EXPECT_EQ(shown.caption, "Ошибка");
        }
        EXPECT_EQ(m.mainWindowRuns, 0);
    }
}

TEST(StartupSequence, LaterChecksDoNotRunAfterAStop) {
    FakeMachine m;
    m.documentEngine = false;
    m.providers.clear();
    ScriptedInteraction ui;
    EXPECT_EQ(runStartup(ui, m.environment()).stop, StartupStop::DocumentEngine);
    // Providers are also broken, but calls end at "xml". The first failing check decides the stop,
    // and nothing after it runs.
    EXPECT_EQ(m.calls, (std::vector<std::string>{"providers", "temp", "xml"}));
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST(StartupSequence, NationalRoots) {
    using K = NationalRootKind;
    struct Case {
        const char* name;
        NationalRootsPresence present;
        Answer answer;
        std::optional<ErrorCode> fail2001, fail2012;
        std::vector<K> installed;
        Stops stop;
        std::vector<std::string> texts;
    };
    const std::string question = "Требуется установить корневой сертификат Минкомсвязи России. Продолжить?";
    // One question covers whatever roots are missing. After Yes, the 2001 root is installed before
    // the 2012 root, and the first failure ends installing. An access-denied crypto error gives
    // its own stop and message, and any other error gives RootInstallFailed.
    const std::vector<Case> cases = {
        {"both present", {true, true}, Answer::No, {}, {}, {}, Stops::None, {}},
        {"only 2012 missing", {true, false}, Answer::Yes, {}, {}, {K::Gost2012}, Stops::None, {question}},
        {"only 2001 missing", {false, true}, Answer::Yes, {}, {}, {K::Gost2001}, Stops::None, {question}},
        {"store unreadable",
         {false, false},
         Answer::Yes,
         {},
         {},
         {K::Gost2001, K::Gost2012},
         Stops::None,
         {question}},
        {"declined", {false, false}, Answer::No, {}, {}, {}, Stops::RootInstallDeclined, {question}},
        // The system's 5 (EIO) is not the access denial the store reports.
        {"2001 fails, 2012 not tried",
         {false, false},
         Answer::Yes,
         systemError(EIO),
         {},
         {K::Gost2001},
         Stops::RootInstallFailed,
         {question, "Запуск программы невозможен.\nНевозможно установить корневой сертификат."}},
        {"access denied",
         {false, false},
         Answer::Yes,
         {},
         cryptoError(crypto_error::kAccessDenied),
         {K::Gost2001, K::Gost2012},
         Stops::RootInstallAccessDenied,
         {question, "Запуск программы невозможен.\nТребуются права администратора."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine m;
        m.roots = c.present;
        m.fail2001 = c.fail2001;
        m.fail2012 = c.fail2012;
        ScriptedInteraction ui;
        // Only one answer is queued, since each case asks at most one question.
        ui.answers.push_back(c.answer);
        EXPECT_EQ(runStartup(ui, m.environment()).stop, c.stop);
        EXPECT_EQ(m.installed, c.installed);
        EXPECT_EQ(ui.texts(), c.texts);
        // The first message, when there is one, is always the install question.
        if (!ui.messages.empty()) {
            EXPECT_EQ(ui.messages[0].kind, MessageKind::Question);
            EXPECT_EQ(ui.messages[0].caption, "Внимание");
        }
    }
}

TEST(StartupSequence, EmptyProviderListIsJudgedOnlyAfterTheRoots) {
    FakeMachine m;
    m.providers.clear();
    m.roots = {false, true};
    ScriptedInteraction ui;
    ui.answers.push_back(Answer::Yes);
    EXPECT_EQ(runStartup(ui, m.environment()).stop, Stops::NoGostProvider);
    EXPECT_EQ(m.installed.size(), 1u);
    // Providers are enumerated first, but the empty list is judged only after roots: the missing
    // root is still installed and "update" is never called.
    EXPECT_EQ(m.calls, (std::vector<std::string>{"providers", "temp", "xml", "csp", "roots"}));
}

TEST(StartupSequence, UnreachableServerAlwaysEndsTheProgram) {
    for (Answer answer : {Answer::Yes, Answer::No}) {
        FakeMachine m;
        // Value-initialized, so answered is false, which the sequence treats as an unreachable
        // server.
        m.update = {};
        ScriptedInteraction ui;
        ui.answers.push_back(answer);
        EXPECT_EQ(runStartup(ui, m.environment()).stop, Stops::ServerUnreachable);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, "Ошибка соединения с сервером Острелин. Провести диагностику?");
        EXPECT_EQ(ui.messages[0].caption, "Ошибка");
        EXPECT_EQ(ui.messages[0].kind, MessageKind::ErrorQuestion);
        // Diagnostics run only on Yes, yet the stop is ServerUnreachable either way.
        EXPECT_EQ(m.diagnosticsRuns, answer == Answer::Yes ? 1 : 0);
        EXPECT_EQ(m.mainWindowRuns, 0);
        EXPECT_TRUE(m.openedPages.empty());
    }
}

TEST(StartupSequence, OutdatedVersionOpensTheDownloadPage) {
    FakeMachine m;
    m.update = {true, false, "2.0.0"};
    ScriptedInteraction ui;
    EXPECT_EQ(runStartup(ui, m.environment()).stop, Stops::OutdatedVersion);
    ASSERT_EQ(m.openedPages.size(), 1u);
    // The page is the fixed downloadPageUrl(), whatever version the server reported.
    EXPECT_EQ(m.openedPages[0], downloadPageUrl());
    EXPECT_EQ(m.mainWindowRuns, 0);
}

TEST(StartupChecks, TemporaryFolderFailureNamesFolderAndReason) {
    const auto failure = testTemporaryFolder("/nonexistent-quorvex-dir");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->folder, "/nonexistent-quorvex-dir");
    // A missing folder must be reported with this fixed reason text.
    EXPECT_EQ(failure->reason, "Не удается найти указанный путь.");
}

TEST(StartupChecks, TemporaryFolderTestLeavesNothingBehind) {
    // The pid in the name keeps concurrent runs from sharing the folder.
    const auto dir = std::filesystem::temp_directory_path() / ("kwq-test-" + std::to_string(::getpid()));
    std::filesystem::create_directory(dir);
    EXPECT_FALSE(testTemporaryFolder(dir.string()));
    // An empty folder afterwards shows the probe removed any file it created.
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

TEST(StartupChecks, DocumentEngineAndOperatingSystemOfThisMachine) {
    EXPECT_TRUE(documentEngineAvailable());
    const std::string description = linuxSystemDescription();
    EXPECT_NE(description.find("Linux"), std::string::npos);
    EXPECT_NE(description.find("-bit)"), std::string::npos);
    // The function reads os-release text and returns PRETTY_NAME with its quotes removed. Without
    // that key it returns an empty optional.
    EXPECT_EQ(prettyNameFromOsRelease("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_FALSE(prettyNameFromOsRelease("NAME=x\n"));
}

}  // namespace
}  // namespace quorvex
