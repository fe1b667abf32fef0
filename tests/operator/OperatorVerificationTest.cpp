/*
 * Tests verifyOperatorCertificate against a FakeAuthority that answers the login and
 * /a/cert_verify. The fixture writes one operator certificate into a temporary directory and sets
 * it as the server's expected signer. Each case then checks the result, the messages
 * ScriptedInteraction collected and the calls the server saw. Rights are accepted when agentMode
 * or clientAllowed is true, and a GOST 2001 certificate is stopped by year before any request.
 * Every failure ends with exactly one message and busyDepth back at 0.
 */
#include <gtest/gtest.h>

#include "FakeAuthority.h"
#include "OperatorCertificates.h"
#include "common/RequestSystemError.h"
#include "crypto/Thumbprint.h"
#include "operator/OperatorVerification.h"
#include "support/ScriptedInteraction.h"

namespace quorvex {
namespace {

using test::FakeAuthority;
using test::ScriptedInteraction;

class OperatorVerificationTest : public ::testing::Test {
protected:
    static std::filesystem::path makeDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-verify-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }
    ~OperatorVerificationTest() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_ = makeDir();
    test::OperatorCertificate operator_ = test::makeOperatorCertificate(dir_);
    FakeAuthority server_;
    ScriptedInteraction ui_;

    void SetUp() override { server_.expectedSigner = operator_.certificate; }
    std::shared_ptr<verifyClientResult> verify() {
        return verifyOperatorCertificate(ui_, operator_.certificate);
    }
};

// For example, rights("true", "false") yields
// <agentMode>true</agentMode><clientAllowed>false</clientAllowed> inside a result element.
std::string rights(const char* agent, const char* client) {
    return std::string("<?xml version=\"1.0\"?><result><agentMode>") + agent + "</agentMode><clientAllowed>" +
           client + "</clientAllowed></result>";
}

TEST_F(OperatorVerificationTest, RightsDecideAndTheTokenTravels) {
    struct Case {
        const char* agent;
        const char* client;
        bool accepted;
    };
    // Only the case with both rights false is refused, and it shows the single rights-not-defined
    // message.
    for (const Case& c : {Case{"true", "false", true}, Case{"false", "true", true},
                          Case{"true", "true", true}, Case{"false", "false", false}}) {
        SCOPED_TRACE(std::string(c.agent) + "/" + c.client);
        server_.certVerifyBody = rights(c.agent, c.client);
        ScriptedInteraction ui;
        auto result = verifyOperatorCertificate(ui, operator_.certificate);
        EXPECT_EQ(result != nullptr, c.accepted);
        if (result) {
            // The token reaches the result whole, ampersand and all, just as the fake server
            // issued it.
            EXPECT_EQ(result->authToken, "tok-XYZ&expires=3600");
            EXPECT_EQ(result->agentMode, std::string(c.agent) == "true");
            EXPECT_TRUE(ui.messages.empty());
        } else {
            EXPECT_EQ(ui.texts(),
                      std::vector<std::string>{
                          "Для выбранного сертификата не определены права. Обратитесь к администратору."});
        }
        EXPECT_EQ(ui.busyDepth, 0);
    }
    // The last call the server saw is cert_verify. It carries the certificate's thumbprint as hex
    // and the token from the login.
    const auto verifyCall = server_.seen().back();
    EXPECT_EQ(verifyCall.path, "/a/cert_verify");
    EXPECT_EQ(verifyCall.fields.at("hash"), certificateThumbprintHex(operator_.certificate.get()));
    EXPECT_EQ(verifyCall.fields.at("authtoken"), "tok-XYZ&expires=3600");
}

TEST_F(OperatorVerificationTest, Gost2001IsRefusedFrom2020WithoutAnyRequest) {
    auto old = test::makeOperatorCertificate(dir_, {.algorithm = "gost2001"});
    server_.expectedSigner = old.certificate;
    // The third argument supplies the current year, so the cut-off is checked without the real
    // clock.
    auto refused = verifyOperatorCertificate(ui_, old.certificate, {[] { return 2020; }});
    EXPECT_FALSE(refused);
    EXPECT_EQ(ui_.texts(), std::vector<std::string>{"Использование ГОСТ 34.10-2001 запрещено с 01.01.2020"});
    // The refusal comes before the login starts, so the server records no request.
    EXPECT_TRUE(server_.seen().empty());

    // Before 2020 the same certificate goes on to the login.
    ScriptedInteraction ui;
    EXPECT_TRUE(verifyOperatorCertificate(ui, old.certificate, {[] { return 2019; }}));
}

TEST_F(OperatorVerificationTest, FailuresShowOneMessage) {
    struct Case {
        const char* name;
        std::function<void(FakeAuthority&)> breakIt;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"login fails", [](FakeAuthority& s) { s.statusFor["/login/Users"] = 500; },
         "Произошла ошибка аутентификации на сервере"},
        {"body not a document", [](FakeAuthority& s) { s.certVerifyBody = "Сертификат отозван"; },
         "Сертификат отозван"},
        {"refused with a body",
         [](FakeAuthority& s) {
             s.certVerifyStatus = 403;
             s.certVerifyBody = "Доступ запрещен";
         },
         "Доступ запрещен"},
        {"refused without a body",
         [](FakeAuthority& s) {
             s.certVerifyStatus = 404;
             s.certVerifyBody.clear();
         },
         "Проверка сертификата завершилась с ошибкой:\n" +
             std::string(requestSystemErrorText(RequestSystemError::NotFound))},
        {"200 without a body", [](FakeAuthority& s) { s.certVerifyBody.clear(); },
         "Проверка сертификата завершилась с ошибкой:\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh server, so one case's break cannot leak into the next.
        FakeAuthority server;
        server.expectedSigner = operator_.certificate;
        c.breakIt(server);
        ScriptedInteraction ui;
        EXPECT_FALSE(verifyOperatorCertificate(ui, operator_.certificate));
        EXPECT_EQ(ui.texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(ui.busyDepth, 0);
    }
}

// A login that could not reach the server says why, and where to look next.
TEST_F(OperatorVerificationTest, ALoginThatReachedNoServerSaysWhy) {
    FakeAuthority server;
    const std::string closed = "127.0.0.1:" + std::to_string(test::closedLoopbackPort());
    // QUORVEX_AUTH_SERVER points the login at a loopback port with nothing listening, so the
    // connection is refused. The message names that address and appends the diagnostics hint.
    test::ScopedEnv away("QUORVEX_AUTH_SERVER", closed);
    ScriptedInteraction ui;
    EXPECT_FALSE(verifyOperatorCertificate(ui, operator_.certificate));
    EXPECT_EQ(ui.texts(), std::vector<std::string>{
                              "Произошла ошибка аутентификации на сервере\nПричина: сервер " + closed +
                              " отклонил соединение.\n" + std::string(ui.diagnosticsHint())});
    EXPECT_TRUE(server.seen().empty());
}

}  // namespace
}  // namespace quorvex
