// The request-system client against the reference request system over HTTPS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/RequestSystemError.h"
#include "reqsys/Endpoints.h"
#include "reqsys/Hosts.h"
#include "reqsys/HttpClient.h"
#include "reqsys/ServerSteps.h"
#include "reqsys/TrustStore.h"
#include "support/ReqsysPeer.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedInteraction.h"

using namespace quorvex;
using quorvex::test::FaultSpec;
using quorvex::test::MarkerSpec;
using quorvex::test::ReqsysPeer;
using quorvex::test::ScopedEnv;
using quorvex::test::ScriptedInteraction;

namespace {

// One server for the whole suite; each test sets its own faults.
class RequestSystemClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new ReqsysPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    // Runs after every test, even one stopped by a failed ASSERT, so faults a test set on the
    // shared peer are gone before the next test uses it.
    void TearDown() override { peer_->clearFaults(); }

    // Builds a FaultSpec that forces only the HTTP status and, when given, the body; other fields
    // keep FaultSpec's defaults. With no body argument the body stays nullopt, which is not the
    // same as the empty-string body used in one row of StatusMappingAndMessages.
    static FaultSpec status(int code, std::optional<std::string> body = std::nullopt) {
        FaultSpec f;
        f.status = code;
        f.body = std::move(body);
        return f;
    }

    // One peer for every test in the suite. It is created in SetUpTestSuite and deleted in
    // TearDownTestSuite, so no test may delete it or keep a pointer past the suite.
    static ReqsysPeer* peer_;
};

ReqsysPeer* RequestSystemClient::peer_ = nullptr;

// Sets an environment variable for one scope.
}  // namespace

// Two halves share one ScriptedInteraction. First, a well-formed marker is read and its fields
// compared. Then a marker with a forged digest must be refused as CorruptData, and its message
// becomes ui's last text.
TEST_F(RequestSystemClient, DescriptionIsReadAndItsDigestChecked) {
    MarkerSpec params;
    params.subject = {{"2.5.4.3", "ООО \"Рога & Копыта\" <тест>"}, {"2.5.4.6", "RU"}};
    params.policyLevel = "KC2";
    const std::string marker = peer_->createMarker(params);
    ScriptedInteraction ui;
    const auto fetched = fetchRequestDescription(ui, marker);
    // On failure the message the user would have seen is streamed into the assertion output, so a
    // broken fetch explains itself.
    ASSERT_TRUE(fetched) << ui.lastText();
    const auto& d = fetched.value();
    // eku is never set in params, so this compares MarkerSpec's default with what the client
    // parsed.
    EXPECT_EQ(*d->eku, params.eku);
    EXPECT_EQ(d->policyLevel, "KC2");
    // The raw text, ampersand included, must appear in subject_quoted; the test only looks for it
    // with find and checks nothing about the quoting around it.
    EXPECT_NE(d->subject_quoted->find("Рога & Копыта"), std::string::npos);
    // Zero means every busy state the fetch opened was closed again on the success path.
    EXPECT_EQ(ui.busyDepth, 0);

    MarkerSpec forged;
    // The marker's stated digest does not match its data. The client must find the mismatch
    // itself, because the server serves the marker normally.
    forged.hashQuoted = "00112233445566778899AABBCCDDEEFF00112233";
    const std::string bad = peer_->createMarker(forged);
    const auto refused = fetchRequestDescription(ui, bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), requestSystemError(RequestSystemError::CorruptData));
    // The shown text is the fetch's fixed heading, a newline, then the text of CorruptData.
    EXPECT_EQ(ui.lastText(), "Не удалось получить данные из системы заявок:\nДанные в файле повреждены");
}

TEST_F(RequestSystemClient, StatusMappingAndMessages) {
    const std::string marker = peer_->createMarker();
    struct Case {
        std::string endpoint;
        FaultSpec fault;
        std::function<void(ScriptedInteraction&)> call;
        std::string message;
    };
    // Each lambda wraps one client call and asserts that it fails. Whether a message is also
    // shown, and which one, is checked by the loop below.
    auto subject = [&](ScriptedInteraction& ui) { EXPECT_FALSE(fetchRequestDescription(ui, marker)); };
    auto pincode = [&](ScriptedInteraction& ui) { EXPECT_FALSE(requestSmsCode(ui, marker)); };
    auto receipt = [&](ScriptedInteraction& ui) {
        EXPECT_FALSE(confirmCertificateReceipt(ui, marker, "123456"));
    };
    auto certificate = [&](ScriptedInteraction& ui) { EXPECT_FALSE(fetchCertificateData(ui, marker)); };
    // set_request has no wrapper here, so the row calls the endpoint directly and reportFailure
    // turns the raw result into the user's message.
    auto setRequest = [&](ScriptedInteraction& ui) {
        auto r = callEndpoint(Endpoint::SetRequest, {{"marker", marker}});
        reportFailure(ui, Endpoint::SetRequest, r);
    };
    // The rows show that the same status reads differently per endpoint. For get_subject and
    // get_certificate, a 403 with a body shows that body alone. For get_pincode, the body is
    // dropped and the fixed text used. A 403 means a bad marker, a bad SMS code or access denied
    // depending on the endpoint. A 404 on set_request reads as a server error. A 200 whose body is
    // not the expected document reads as an XML structure error.
    const Case cases[] = {
        {"/a/get_subject", status(403), subject,
         "Не удалось получить данные из системы заявок:\nНеверный маркер доступа"},
        {"/a/get_subject", status(403, "Маркер отозван оператором"), subject, "Маркер отозван оператором"},
        {"/a/get_subject", status(404), subject,
         "Не удалось получить данные из системы заявок:\nДанные на сервере не найдены"},
        {"/a/get_subject", status(502), subject,
         "Не удалось получить данные из системы заявок:\nОшибка сервера"},
        {"/a/get_subject", status(200, "<r><request_id>1</r>"), subject,
         "Не удалось получить данные из системы заявок:\nНеверная структура данных XML"},
        // A success without a document: the message with an empty reason.
        {"/a/get_subject", status(200, ""), subject, "Не удалось получить данные из системы заявок:\n"},
        {"/a/get_pincode", status(403, "Подробности"), pincode,
         "Запрос СМС-кода завершился с ошибкой:\nНеверный маркер доступа"},
        {"/a/set_certificate", status(403), receipt,
         "Подписание бланка сертификата завершилось с ошибкой:\nНеверный СМС-код"},
        {"/a/set_request", status(404), setRequest,
         "Подписание бланка запроса завершилось с ошибкой:\nОшибка сервера"},
        {"/a/set_request", status(403), setRequest,
         "Подписание бланка запроса завершилось с ошибкой:\nДоступ запрещен"},
        {"/a/get_certificate", status(200, "<r><cert>QQ==</cert></r>"), certificate,
         "Не удалось получить данные из системы заявок:\nНеверная структура данных XML"},
        {"/a/get_certificate", status(403, "Сертификат ещё не выпущен"), certificate,
         "Сертификат ещё не выпущен"},
    };
    for (const auto& c : cases) {
        peer_->setFault(c.endpoint, c.fault);
        // A fresh interaction per row, so messages holds only this row's output and the size check
        // is exact.
        ScriptedInteraction ui;
        c.call(ui);
        // The endpoint and expected text are printed on failure, because the ASSERT ends the whole
        // test at the first bad row.
        ASSERT_EQ(ui.messages.size(), 1u) << c.endpoint << " " << c.message;
        EXPECT_EQ(ui.messages[0].caption, "Ошибка");
        EXPECT_EQ(ui.messages[0].kind, MessageKind::Error);
        EXPECT_EQ(ui.messages[0].text, c.message) << c.endpoint;
        // Cleared at once so the fault cannot affect a later row or test that calls this endpoint.
        peer_->clearFault(c.endpoint);
    }
}

TEST_F(RequestSystemClient, UnreachableHostIsAFailedConnectionThatSaysWhy) {
    // ScopedEnv puts the old value back at the end of the test, so later tests reach the peer
    // again. The expected text names this address as the server that refused.
    ScopedEnv env("QUORVEX_REQUEST_SYSTEM", "127.0.0.1:1");
    ScriptedInteraction ui;
    EXPECT_FALSE(fetchRequestDescription(ui, "m"));
    EXPECT_EQ(ui.lastText(),
              "Не удалось получить данные из системы заявок:\nОшибка соединения с сервером\n"
              "Причина: сервер 127.0.0.1:1 отклонил соединение.\n"
              "Подробнее о соединении — в отчете о диагностике: Ctrl+I в главном окне.");
}

// A failed GET keeps no body, while a failed POST keeps the server's text. That kept text is what
// lets rows in StatusMappingAndMessages show the server's own words.
TEST_F(RequestSystemClient, GetDropsBodiesOfFailuresPostKeepsThem) {
    peer_->setFault("/a/get_version", status(404, "нет такой страницы"));
    auto get = callEndpoint(Endpoint::GetVersion, {});
    EXPECT_EQ(get.status, 404);
    EXPECT_FALSE(get.body);
    peer_->setFault("/a/kill_marker", status(403, "отказано"));
    auto post = callEndpoint(Endpoint::KillMarker, {{"marker", "x"}});
    EXPECT_EQ(post.status, 403);
    ASSERT_TRUE(post.body);
    EXPECT_EQ(post.body->contents(), "отказано");
}

TEST_F(RequestSystemClient, LargeBodiesSpillToAPrivateFileThatGoesWithTheBuffer) {
    // 100 KiB of payload, enough here for the body to be held in a spill file rather than only in
    // memory.
    const std::string big(100 * 1024, 'x');
    peer_->setFault("/a/get_version", status(200, "<v><version>" + big + "</version></v>"));
    auto r = callEndpoint(Endpoint::GetVersion, {});
    ASSERT_TRUE(r.body);
    const std::string spill = r.body->spillFileName();
    // A non-empty name means the buffer wrote a file. access with F_OK then confirms that the file
    // exists while the buffer lives.
    ASSERT_FALSE(spill.empty());
    EXPECT_EQ(::access(spill.c_str(), F_OK), 0);
    // The parser reads through the spilled buffer and must return all 100 KiB unchanged.
    EXPECT_EQ(parseVersionDocument(*r.body).value(), big);
    // Destroying the buffer must delete its file, so access fails afterwards.
    r.body.reset();
    EXPECT_NE(::access(spill.c_str(), F_OK), 0);
}

TEST_F(RequestSystemClient, FieldsArriveIntactAndInTableOrder) {
    const std::string marker = peer_->createMarker();
    peer_->setFault("/a/set_request", status(200));
    // Each character here has a meaning in form encoding: a space, an ampersand, an equals sign, a
    // two-byte UTF-8 letter, a plus, a literal percent escape and a tilde. Equality on the server
    // side proves that encoding and decoding round-trip.
    const std::string odd = "a &b=\xC3\xA4+%20~";
    // Fields are passed in an order different from the one they arrive in; the server log shows
    // code, marker, key_type, request.
    const CallResult sent = callEndpoint(Endpoint::SetRequest, {{"request", "QUJD+/=="},
                                                                {"marker", marker},
                                                                {"code", odd},
                                                                {"container", ""},
                                                                {"key_type", "Rutoken ECP"}});
    EXPECT_EQ(sent.status, 200);
    // The peer logs each request by path; back() is the one just sent.
    const auto logged = peer_->requests("/a/set_request");
    ASSERT_FALSE(logged.empty());
    const auto& fields = logged.back().fields;
    ASSERT_EQ(fields.size(), 4u);  // the empty container is not sent
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"code", odd}));
    EXPECT_EQ(fields[1].first, "marker");
    EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"key_type", "Rutoken ECP"}));
    EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"request", "QUJD+/=="}));
}

// Headers the caller adds come before the client's fixed ones. sentHeaders describes only the most
// recent request: the later GET sends one header fewer than the POST.
TEST_F(RequestSystemClient, CallerHeadersComeFirstThenTheFixedOnes) {
    const auto host = requestSystemHost();
    HttpClient client;
    ASSERT_TRUE(client.connect(host.host, host.port));
    client.addHeader("Cookie", "CorrelationId=abc");
    FormFields none;
    // Only the headers matter here, so any real HTTP status passes; -1 would mean no answer at
    // all.
    EXPECT_NE(client.postForm("/a/kill_marker", none).status, -1);
    const auto& sent = client.sentHeaders();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].name, "Cookie");
    EXPECT_EQ(sent[1].name, "X-Mutual-Passthru");
    EXPECT_EQ(sent[1].value, "enable");
    EXPECT_EQ(sent[2].name, "Content-Type");
    EXPECT_EQ(sent[2].value, "application/x-www-form-urlencoded");
    EXPECT_EQ(client.get("/a/get_version").status, 200);
    ASSERT_EQ(client.sentHeaders().size(), 2u);
}

// The correlation cookie is found whatever the case of the Set-Cookie header name. Its cookie name
// must match exactly, anything after ';' is dropped, and other cookies are ignored.
TEST_F(RequestSystemClient, CorrelationCookieAndAutoEnrollHeader) {
    struct Case {
        std::string header;
        std::optional<std::string> cookie;
    } cookies[] = {
        {"Set-Cookie: CorrelationId=abc; path=/", "abc"},
        {"Set-Cookie: CorrelationId=abc", "abc"},
        {"set-cookie: CorrelationId=abc", "abc"},
        {"Set-Cookie: correlationid=abc", std::nullopt},
        {"Set-Cookie: other=1", std::nullopt},
    };
    for (const auto& c : cookies) {
        FaultSpec f = status(200);
        f.headers = {c.header};
        peer_->setFault("/login/certificate", f);
        CallOptions options;
        // The login endpoint takes its identifier in the path, not as a form field.
        options.pathArgument = "req-1";
        auto r = callEndpoint(Endpoint::LoginCertificate, {}, options);
        EXPECT_EQ(r.correlationId, c.cookie) << c.header;
    }
    struct Auto {
        std::string header;
        bool expected;
    } autos[] = {
        {"X-Autoenroll: YES", true}, {"x-autoenroll: yes", true}, {"X-Autoenroll: no", false}, {"", false}};
    for (const auto& a : autos) {
        FaultSpec f = status(200);
        // The row with an empty header sends no header at all rather than a blank one.
        if (!a.header.empty()) f.headers = {a.header};
        peer_->setFault("/a/set_request", f);
        EXPECT_EQ(callEndpoint(Endpoint::SetRequest, {{"marker", "m"}}).autoEnroll, a.expected) << a.header;
    }
}

TEST_F(RequestSystemClient, LoginIdentifierIsEscapedInThePath) {
    FaultSpec f = status(200);
    peer_->setFault("/login/certificate", f);
    CallOptions options;
    // The identifier has dot segments, a slash and a query. The server must receive it as one path
    // argument of /login/certificate, byte for byte.
    options.pathArgument = "../a/kill_marker?x=1";
    auto r = callEndpoint(Endpoint::LoginCertificate, {}, options);
    const auto logged = peer_->requests("/login/certificate");
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().pathArgument, "../a/kill_marker?x=1");
    EXPECT_TRUE(peer_->requests("/a/kill_marker").empty() || r.status == 200);
}

// A command's calls share one connection and one trust store: the system's
// anchors are parsed once per process, not once per call.
TEST_F(RequestSystemClient, CallsReuseTheConnectionAndTheLoadedTrustStore) {
    const HostAddress host = requestSystemHost();
    // A new HttpClient on every call, so a true reusedConnection can only come from connections
    // kept beyond a single client object. Direct mode keeps proxy settings out of it.
    auto call = [&] {
        HttpClient client(ProxyMode::Direct);
        EXPECT_TRUE(client.connect(host.host, host.port));
        EXPECT_EQ(client.get("/a/get_version").status, 200);
        return client.reusedConnection();
    };
    // The first call may open the connection and load the anchors. The load count is read only
    // after it, so later comparisons start from a warm state.
    call();
    const int loads = TrustStore::loads();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(call()) << i;
    EXPECT_EQ(TrustStore::loads(), loads);
    // Other anchors are loaded once more, and no connection verified against the old ones is reused.
    const std::string copy = ::testing::TempDir() + "quorvex-ca-copy.pem";
    {
        // Same anchors, new path: the client decides to reload by path, so identical contents
        // still count as other anchors.
        std::ifstream in(std::getenv("QUORVEX_TLS_CA_FILE"), std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    {
        ScopedEnv env("QUORVEX_TLS_CA_FILE", copy.c_str());
        // The first call after the switch reloads and must not reuse the connection verified with
        // the old anchors. The second reuses the new one, and the load count rises by exactly one.
        EXPECT_FALSE(call());
        EXPECT_TRUE(call());
        EXPECT_EQ(TrustStore::loads(), loads + 1);
    }
    std::remove(copy.c_str());
}

TEST_F(RequestSystemClient, UntrustedServerCertificateFailsAsNoStatus) {
    // With the CA variable given no value for this scope, the peer's certificate cannot be
    // verified. The call ends without a status, as a connection failure of kind TlsUntrusted.
    ScopedEnv env("QUORVEX_TLS_CA_FILE", std::nullopt);
    auto r = callEndpoint(Endpoint::GetVersion, {});
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.code, RequestSystemError::ConnectionFailed);  // no secure connection could be made
    EXPECT_EQ(r.failure.kind, TransportFailureKind::TlsUntrusted);
}

TEST_F(RequestSystemClient, ReceiveTimeOutFailsAsNoStatus) {
    FaultSpec slow = status(200, "<v><version>1</version></v>");
    // The answer comes after 4 s, but 1 s is the longest wait allowed for data, so the call ends
    // with no status first.
    slow.delayMs = 4000;
    peer_->setFault("/a/get_version", slow);
    CallOptions options;
    options.bounds.receive = std::chrono::seconds(1);
    auto r = callEndpoint(Endpoint::GetVersion, {}, options);
    EXPECT_EQ(r.status, -1);
}

TEST_F(RequestSystemClient, DroppedConnectionFailsAsNoStatus) {
    FaultSpec drop;
    drop.drop = true;
    peer_->setFault("/a/get_pincode", drop);
    ScriptedInteraction ui;
    // The connection was made and then cut, so the text is the server-error one with the
    // dropped-connection reason, not a connection failure.
    EXPECT_FALSE(requestSmsCode(ui, "m"));
    EXPECT_EQ(ui.lastText(),
              "Запрос СМС-кода завершился с ошибкой:\nОшибка сервера\n"
              "Причина: соединение разорвано до получения ответа.\n"
              "Подробнее о соединении — в отчете о диагностике: Ctrl+I в главном окне.");
}

TEST_F(RequestSystemClient, IssueWaitStopsOnTheFirstAnswerOtherThanNotYet) {
    IssueWaitTiming fast;
    fast.total = std::chrono::milliseconds(3000);
    fast.checkInterval = std::chrono::milliseconds(100);
    const std::string marker = peer_->createMarker();
    {
        FaultSpec later = status(200);
        // The peer answers the first two checks with "not yet" and the third with 200, so exactly
        // three requests are logged.
        later.skip = 2;  // two "not yet" answers first
        peer_->setFault("/a/check-autoenroll", later);
        ScriptedInteraction ui;
        // A bound, not a duration: the wait ends at the first 200, however slow the build.
        IssueWaitTiming patient = fast;
        patient.total = std::chrono::seconds(20);
        EXPECT_TRUE(waitForIssue(ui, marker, patient));
        EXPECT_EQ(peer_->requests("/a/check-autoenroll").size(), 3u);
        // Exactly one wait window, of kind Issue, was opened. It was closed again (openWaits is
        // 0), showed at least one progress step, and no message was raised on success.
        EXPECT_EQ(ui.waits, std::vector<WaitWindow>{WaitWindow::Issue});
        EXPECT_EQ(ui.openWaits, 0);
        EXPECT_FALSE(ui.waitSteps.empty());
        EXPECT_TRUE(ui.messages.empty());
    }
    {
        peer_->setFault("/a/check-autoenroll", status(500));
        ScriptedInteraction ui;
        // A 500 is an answer other than "not yet", so the wait stops at once and returns that
        // status as the error.
        EXPECT_EQ(waitForIssue(ui, marker, fast).error(), httpError(500));
    }
    {
        peer_->setFault("/a/check-autoenroll", status(404));
        ScriptedInteraction ui;
        // A 404 behaves like "not yet": polling goes on until this 700 ms total runs out, which is
        // reported as httpError(-1). fast stays shortened until the last block sets it back to 3
        // s.
        fast.total = std::chrono::milliseconds(700);
        EXPECT_EQ(waitForIssue(ui, marker, fast).error(), httpError(-1));
    }
    {
        // A check still running at the deadline is abandoned, not waited for.
        FaultSpec slow = status(200);
        // The check takes 5 s, well past the 700 ms total. Returning in under 4 s shows the
        // running check was dropped at the deadline.
        slow.delayMs = 5000;
        peer_->setFault("/a/check-autoenroll", slow);
        ScriptedInteraction ui;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(waitForIssue(ui, marker, fast).error(), httpError(-1));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }
    {
        // A refused connection also ends the wait as httpError(-1).
        ScopedEnv env("QUORVEX_REQUEST_SYSTEM", "127.0.0.1:1");
        ScriptedInteraction ui;
        fast.total = std::chrono::milliseconds(3000);
        EXPECT_EQ(waitForIssue(ui, marker, fast).error(), httpError(-1));
    }
}
