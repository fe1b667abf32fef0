/*
 * Tests the parsers that read the authorization server's answers and the AuthorizationLogin flow,
 * run against a local FakeAuthority. The full login goes through six requests in a fixed order:
 * open a request, fetch the certificate page for its cookie, get a hash, send the signature, pick
 * a user and authorize. Each later request needs values collected by earlier ones. The tests check
 * what each request carried, where each failure stops the flow, and that steps without their
 * inputs send nothing.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "FakeAuthority.h"
#include "OperatorCertificates.h"
#include "common/Base64.h"
#include "common/RequestSystemError.h"
#include "operator/AuthorizationLogin.h"
#include "reqsys/ResultDocuments.h"

namespace quorvex {
namespace {

using test::FakeAuthority;

// A directory made by mkdtemp under the system temp path and removed with its contents on
// destruction.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-operator-XXXXXX").string();
        // A constructor cannot use gtest assertions, so a failed mkdtemp aborts the process.
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The identifier is the text after the last "/". There must be a slash and something after it, so
// "abc123", a trailing slash and "" all give nothing.
TEST(LoginAnswers, LoginRequestIdentifierIsTheLastPathSegment) {
    EXPECT_EQ(loginRequestIdFromAnswer("https://auth/login/request/abc123"), "abc123");
    EXPECT_EQ(loginRequestIdFromAnswer("/abc123"), "abc123");
    EXPECT_FALSE(loginRequestIdFromAnswer("https://auth/login/request/"));
    EXPECT_FALSE(loginRequestIdFromAnswer("abc123"));
    EXPECT_FALSE(loginRequestIdFromAnswer(""));
}

TEST(LoginAnswers, UserIdentifierIsTheFirstIdString) {
    struct Case {
        std::string_view text;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {R"([{"id":"u1","name":"A"},{"id":"u2"}])", "u1"},
        {R"([{"id": "u1"}])", "u1"},
        {R"({"id":"u1"})", "u1"},
        {R"([{"name":"B","id":"u\u0031"}])", "u1"},
        // A numeric id names no account.
        {R"([{"id":17,"name":"A"}])", std::nullopt},
        // Wherever the first "id" key stands.
        {R"({"users":[{"id":"u1"},{"id":"u2"}]})", "u1"},
        {R"({"result":{"count":1,"items":[{"name":"A","id":"u9"}]}})", "u9"},
        {R"(["id",{"id":"u3"}])", "u3"},
        {R"([{"id":"u1"},)", "u1"},
        {R"([{"id":"u1"}] trailing)", "u1"},
        {R"([{"id":["u1"]}])", std::nullopt},
        {R"(["u1"])", std::nullopt},
        {R"([{"id":""}])", std::nullopt},
        {R"([{"id":"unterminated)", std::nullopt},
        {R"("id")", std::nullopt},
        {R"("id":)", std::nullopt},
        {R"([{"name":"A"}])", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(userIdFromAnswer(c.text), c.id) << c.text;
    // The search never reads past the text it is given.
    const std::string whole = R"([{"id":"u1"}])";
    // The first 8 characters are [{"id":" , which stop right where the value begins, so no id may
    // be found.
    EXPECT_FALSE(userIdFromAnswer(std::string_view(whole).substr(0, 8)));
}

// A quoted answer is unescaped as a JSON string, so "\/" becomes "/". A bare answer is kept as it
// is, its CRLF included. An object or a number gives nothing.
TEST(LoginAnswers, ValueToSignIsTheJsonStringOrTheBareText) {
    EXPECT_EQ(signedValueFromAnswer(R"("QUJD")"), "QUJD");
    EXPECT_EQ(signedValueFromAnswer(R"("QU\/D")"), "QU/D");
    EXPECT_EQ(signedValueFromAnswer("QUJD\r\n"), "QUJD\r\n");
    EXPECT_FALSE(signedValueFromAnswer(R"({"error":"QUJD"})"));
    EXPECT_FALSE(signedValueFromAnswer("17"));
}

// The token is everything after "auth_token=", later parameters included, wherever the key stands.
// An empty value or a missing key gives nothing.
TEST(LoginAnswers, AuthTokenIsEverythingAfterTheKey) {
    EXPECT_EQ(authTokenFromAnswer("auth_token=abc&expires=1"), "abc&expires=1");
    EXPECT_EQ(authTokenFromAnswer("https://x/?a=1&auth_token=t"), "t");
    EXPECT_FALSE(authTokenFromAnswer("auth_token="));
    EXPECT_FALSE(authTokenFromAnswer("token=abc"));
}

// Members are built in declaration order. dir_ must come before operator_, whose certificate is
// written into dir_.
class AuthorizationLoginTest : public ::testing::Test {
protected:
    TempDir dir_;
    test::OperatorCertificate operator_ = test::makeOperatorCertificate(dir_.path());
    FakeAuthority server_;

    void SetUp() override { server_.expectedSigner = operator_.certificate; }
};

// A clean login collects every value, and the server verifies the signature over the hash it
// handed out.
TEST_F(AuthorizationLoginTest, FullLoginSignsTheServersValueAndCollectsTheToken) {
    AuthorizationLogin login(operator_.certificate.get());
    ASSERT_TRUE(login.login());
    EXPECT_EQ(login.authToken(), "tok-XYZ&expires=3600");
    EXPECT_EQ(login.loginRequestId(), "abc123");
    EXPECT_EQ(login.correlationId(), "corr-42");
    EXPECT_EQ(login.userId(), "user-1");
    EXPECT_TRUE(server_.signatureVerified());

    const auto seen = server_.seen();
    ASSERT_EQ(seen.size(), 6u);
    const std::vector<std::string> paths = {"/login/request",
                                            "/login/certificate/abc123",
                                            "/login/ComputeHashForSignature",
                                            "/login/VerifySignature",
                                            "/login/Users",
                                            "/login/Authorize"};
    // The first two requests come before the certificate page has set the cookie. Each later
    // request carries exactly one Cookie header, "CorrelationId=corr-42", without the attributes
    // of Set-Cookie.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].path, paths[i]);
        // Only the steps after the cookie was received carry it, exactly once.
        if (i < 2)
            EXPECT_TRUE(seen[i].cookies.empty()) << paths[i];
        else
            EXPECT_EQ(seen[i].cookies, std::vector<std::string>{"CorrelationId=corr-42"}) << paths[i];
    }
    EXPECT_EQ(seen[0].fields.at("Secret"), "0a3a4d12-1f04-7d88-a2b1-83f8c3d7e21a");
    EXPECT_EQ(seen[0].fields.at("ReturnUrl"), "http://127.0.0.1/");
    EXPECT_EQ(seen[2].fields.at("RequestId"), "abc123");
    // The certificate is sent as the Base64 of its DER form.
    EXPECT_EQ(seen[2].fields.at("Certificate"), base64Encode(operator_.certificate->der()));
    // Base64 without line breaks, its "+", "/" and "=" percent-encoded.
    EXPECT_EQ(seen[2].body.find_first_of("+/=\n", seen[2].body.find("Certificate=") + 12), std::string::npos);
    // Authorize uses lower-case field names, and the capitalized RequestId must not be sent to it.
    EXPECT_EQ(seen[5].fields.at("requestId"), "abc123");
    EXPECT_EQ(seen[5].fields.at("userId"), "user-1");
    EXPECT_EQ(seen[5].fields.count("RequestId"), 0u);
}

// An identifier with a space, "?", "#" and ".." comes back whole from the answer. In the path it
// reaches the server as one segment and decodes to the same text.
TEST_F(AuthorizationLoginTest, TheIdentifierIsEscapedInThePath) {
    server_.loginRequestAnswer = "https://auth/login/request/a b?c#d..";
    AuthorizationLogin login(operator_.certificate.get());
    ASSERT_TRUE(login.openLoginRequest());
    EXPECT_EQ(login.loginRequestId(), "a b?c#d..");
    ASSERT_TRUE(login.fetchCorrelationId());
    // The server saw one path segment with the identifier, decoded.
    EXPECT_EQ(server_.paths().back(), "/login/certificate/a b?c#d..");
}

// Each case breaks one answer and expects the login to stop right after that request, with a
// matching error and no token. For example, a missing cookie stops after the certificate page, the
// second request, while a refused signature is the server's 403 on the fourth.
TEST_F(AuthorizationLoginTest, EachFailureEndsTheLoginWhereItHappens) {
    struct Case {
        const char* name;
        std::function<void(FakeAuthority&)> breakIt;
        std::size_t requests;  // how many calls were made
        ErrorCode error;       // what the login says went wrong
    };
    // Every answer that cannot be parsed, such as no id, no cookie or an empty token, is reported
    // as this BadXml code.
    const ErrorCode unreadable = requestSystemError(RequestSystemError::BadXml);
    const std::vector<Case> cases = {
        {"answer ends in a slash", [](FakeAuthority& s) { s.loginRequestAnswer = "https://auth/login/"; }, 1,
         unreadable},
        {"login request refused", [](FakeAuthority& s) { s.statusFor["/login/request"] = 500; }, 1,
         httpError(500)},
        {"no cookie", [](FakeAuthority& s) { s.cookieHeader = "Other=1"; }, 2, unreadable},
        {"certificate page 404", [](FakeAuthority& s) { s.statusFor["/login/certificate"] = 404; }, 2,
         httpError(404)},
        {"hash refused", [](FakeAuthority& s) { s.statusFor["/login/ComputeHashForSignature"] = 400; }, 3,
         httpError(400)},
        {"signature refused", [](FakeAuthority& s) { s.expectedSigner = nullptr; }, 4, httpError(403)},
        {"no users", [](FakeAuthority& s) { s.usersAnswer = "[]"; }, 5, unreadable},
        {"users answer cut inside the id", [](FakeAuthority& s) { s.usersAnswer = R"([{"id":"user-1)"; }, 5,
         unreadable},
        {"empty token", [](FakeAuthority& s) { s.authorizeAnswer = "auth_token="; }, 6, unreadable},
        {"authorize refused", [](FakeAuthority& s) { s.statusFor["/login/Authorize"] = 302; }, 6,
         httpError(302)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAuthority server;
        // Each case gets its own server. Made after the fixture's server, it is the one the
        // environment points the client at while it lives.
        server.expectedSigner = operator_.certificate;
        c.breakIt(server);
        AuthorizationLogin login(operator_.certificate.get());
        const Status loggedIn = login.login();
        ASSERT_FALSE(loggedIn);
        EXPECT_EQ(loggedIn.error(), c.error);
        EXPECT_FALSE(login.authToken());
        EXPECT_EQ(server.seen().size(), c.requests);
    }
}

// Each step called out of order, before its inputs exist, fails with EINVAL, and so does a login
// with no certificate. No request reaches the server.
TEST_F(AuthorizationLoginTest, StepsWithoutTheirInputsMakeNoRequest) {
    AuthorizationLogin login(operator_.certificate.get());
    const ErrorCode missing = systemError(EINVAL);
    EXPECT_EQ(login.fetchCorrelationId().error(), missing);
    EXPECT_EQ(login.computeHashForSignature().error(), missing);
    EXPECT_EQ(login.signLoginValue().error(), missing);
    EXPECT_EQ(login.verifyLoginSignature().error(), missing);
    EXPECT_EQ(login.chooseUser().error(), missing);
    EXPECT_EQ(login.authorize().error(), missing);
    AuthorizationLogin none(nullptr);
    EXPECT_EQ(none.login().error(), missing);
    EXPECT_TRUE(server_.seen().empty());
}

// A certificate without a private key gets as far as the hash. Signing then fails with a Crypto
// error, and VerifySignature is never sent.
TEST_F(AuthorizationLoginTest, CertificateWithoutKeyCannotSign) {
    auto keyless = test::makeOperatorCertificate(dir_.path(), {.withKey = false});
    server_.expectedSigner = keyless.certificate;
    AuthorizationLogin login(keyless.certificate.get());
    const Status loggedIn = login.login();
    ASSERT_FALSE(loggedIn);
    EXPECT_EQ(loggedIn.error().origin, ErrorOrigin::Crypto);
    EXPECT_EQ(server_.paths().back(), "/login/ComputeHashForSignature");
}

}  // namespace
}  // namespace quorvex
