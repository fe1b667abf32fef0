/*
 * Tests version comparison and the update check against a real HTTPS server on loopback.
 * isProgramCurrent compares only the major and minor numbers that parseVersionNumbers reads. The
 * fixture serves /a/get_version from a TLS LocalServer, trusts its self-signed certificate through
 * QUORVEX_TLS_CA_FILE, and points QUORVEX_REQUEST_SYSTEM at it, so checkForUpdate talks to that
 * stub. Further tests feed unusable answers and an unreachable port; each must count as not
 * answered and show no message.
 */
#include <gtest/gtest.h>

#include "LocalServers.h"
#include "startup/ProgramVersion.h"
#include "startup/UpdateCheck.h"
#include "support/ScriptedInteraction.h"

namespace quorvex {
namespace {

using test::LocalServer;
using test::ScopedEnv;
using test::ScriptedInteraction;

TEST(ProgramVersion, OnlyMajorAndMinorDecide) {
    struct Case {
        const char* server;
        bool current;
    };
    // Patch numbers never matter, so "1.36.9999" is current while "1.37.0" and "1.100" are not.
    // "1", "" and "abc.def" parse as 0.0. "01.037" reads as 1.37. The huge major must stay huge
    // and count as newer.
    const Case cases[] = {
        {"1.36.1642", true}, {"1.36.9999", true},
        {"1.36", true},      {"1.35.5000", true},
        {"0.99", true},      {"1.37.0", false},
        {"2.0.0", false},    {"1.100", false},
        {"1", true},         {"", true},
        {"abc.def", true},   {"1.36x.7", true},
        {"01.037", false},   {"9999999999999999999999.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isProgramCurrent(kProgramVersion, c.server), c.current) << c.server;
}

// Each part is read up to its first non-digit, so "3rc.4beta" gives 3 and 4. Without a dot the
// whole result is 0.0, even for "7".
TEST(ProgramVersion, ParsesNumbersAsFarAsDigitsGo) {
    EXPECT_EQ(parseVersionNumbers("1.36.1642").major, 1);
    EXPECT_EQ(parseVersionNumbers("1.36.1642").minor, 36);
    EXPECT_EQ(parseVersionNumbers("3rc.4beta").major, 3);
    EXPECT_EQ(parseVersionNumbers("3rc.4beta").minor, 4);
    EXPECT_EQ(parseVersionNumbers("7").major, 0);  // no dot: 0.0
    EXPECT_EQ(parseVersionNumbers(".5").minor, 5);
}

class UpdateCheckTest : public ::testing::Test {
protected:
    // Serves "/a/get_version" with the given status and body.
    void serve(int status, std::string body) {
        // The route is added before start(), and host_ is set after it, because hostPort() needs
        // the bound port.
        server_.routes().Get("/a/get_version",
                             [status, body](const httplib::Request&, httplib::Response& res) {
                                 res.status = status;
                                 res.set_content(body, "text/xml");
                             });
        server_.start();
        host_.emplace("QUORVEX_REQUEST_SYSTEM", server_.hostPort());
    }

    LocalServer server_{true};
    // Members initialize in order, and the certificate file is the same one server_ was built
    // with. On destruction, host_ and trust_ restore the environment before the server stops.
    ScopedEnv trust_{"QUORVEX_TLS_CA_FILE", test::LocalTlsIdentity::instance().certificateFile()};
    // Optional because the host and port are known only once serve() has started the server.
    std::optional<ScopedEnv> host_;
    ScriptedInteraction ui_;
};

std::string versionDocument(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><result><version>" + version + "</version></result>";
}

TEST_F(UpdateCheckTest, SameMajorAndMinorRunsSilently) {
    serve(200, versionDocument("1.36.9999"));
    const UpdateCheckResult r = checkForUpdate(ui_);
    EXPECT_TRUE(r.answered);
    EXPECT_TRUE(r.current);
    EXPECT_EQ(r.serverVersion, "1.36.9999");
    EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(UpdateCheckTest, NewerServerVersionAsksForDownload) {
    serve(200, versionDocument("1.37.0"));
    // Under Refuse, a newer minor version gives current false and a blocking error message.
    const UpdateCheckResult r = checkForUpdate(ui_, UpdatePolicy::Refuse);
    EXPECT_TRUE(r.answered);
    EXPECT_FALSE(r.current);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(ui_.messages[0].caption, "Ошибка");
    EXPECT_EQ(ui_.messages[0].text,
              "Запуск программы невозможен.\nСкачайте новую версию с сайта УЦ Острелин.");
}

TEST_F(UpdateCheckTest, DistributionBuildWarnsAboutANewerVersionAndRuns) {
    serve(200, versionDocument("1.37.0"));
    // Under Warn, a newer server still yields current true, and a warning naming that version is
    // shown.
    const UpdateCheckResult r = checkForUpdate(ui_, UpdatePolicy::Warn);
    EXPECT_TRUE(r.answered);
    EXPECT_TRUE(r.current);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(ui_.messages[0].caption, "Внимание");
    EXPECT_EQ(ui_.messages[0].text,
              "Доступна новая версия программы (1.37.0). Обновите её средствами вашего дистрибутива.");
}

TEST_F(UpdateCheckTest, DistributionBuildIsSilentWhenCurrent) {
    serve(200, versionDocument("1.36.0"));
    const UpdateCheckResult r = checkForUpdate(ui_, UpdatePolicy::Warn);
    EXPECT_TRUE(r.current);
    EXPECT_TRUE(ui_.messages.empty());
}

TEST(UpdateCheckAnswers, UnusableAnswersCountAsNotAnswered) {
    ScopedEnv trust("QUORVEX_TLS_CA_FILE", test::LocalTlsIdentity::instance().certificateFile());
    struct Case {
        int status;
        const char* body;
    };
    // Empty, missing or broken version elements, and any non-200 status, all count as not
    // answered.
    const Case cases[] = {
        {200, "<result><version></version></result>"},  // empty version element
        {200, "<result><other>1.99</other></result>"},  // no version element
        {200, "<result><version>1.99"},                 // broken document
        {500, "<result><version>1.99</version></result>"},
        {404, ""},
    };
    for (const auto& c : cases) {
        // A fresh server per case lets each one register its own route before start(). The lambda
        // captures c by reference, which stays valid because the server stops at the end of the
        // iteration.
        LocalServer server(true);
        server.routes().Get("/a/get_version", [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            res.set_content(c.body, "text/xml");
        });
        server.start();
        ScopedEnv host("QUORVEX_REQUEST_SYSTEM", server.hostPort());
        ScriptedInteraction ui;
        const UpdateCheckResult r = checkForUpdate(ui);
        EXPECT_FALSE(r.answered) << c.status << " " << c.body;
        EXPECT_FALSE(r.current);
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST(UpdateCheckUnreachable, NoServerIsNotAnswered) {
    // Nothing listens on this port, so the connection is refused.
    ScopedEnv host("QUORVEX_REQUEST_SYSTEM", "127.0.0.1:" + std::to_string(test::closedLoopbackPort()));
    ScriptedInteraction ui;
    const UpdateCheckResult r = checkForUpdate(ui);
    EXPECT_FALSE(r.answered);
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace quorvex
