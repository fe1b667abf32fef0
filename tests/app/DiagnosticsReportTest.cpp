#include <gtest/gtest.h>

#include <atomic>

#include "LocalServers.h"
#include "diagnostics/DiagnosticsReport.h"
#include "reqsys/ProxySettings.h"
#include "support/ScriptedInteraction.h"

namespace quorvex {
namespace {

using test::closedLoopbackPort;
using test::LocalServer;
using test::ScopedEnv;
using test::ScriptedInteraction;

std::shared_ptr<cryptoProviderData> provider(int kind, std::string name, int major, int minor,
                                             unsigned build) {
    auto p = std::make_shared<cryptoProviderData>();
    p->kind = kind;
    p->providerName = std::move(name);
    p->majorVersion = major;
    p->minorVersion = minor;
    p->build = build;
    return p;
}

std::string closedHost() {
    return "127.0.0.1:" + std::to_string(closedLoopbackPort());
}

// Points every probed host somewhere (closed ports by default), with no proxy
// in the environment, and builds reports with a fixed system description.
class DiagnosticsReportTest : public ::testing::Test {
protected:
    std::string report() {
        env_ = defaultDiagnosticsEnvironment({provider(1, "Crypto-Pro GOST R 34.10-2012", 4, 0, 9963)});
        env_.systemDescription = "Test Linux (Linux 6.1.0 64-bit)";
        env_.tokenLibraries = [] {
            LibraryLoad rutoken{TokenFamily::Rutoken, true, "/usr/lib/librtpkcs11ecp.so", "folder", ""};
            LibraryLoad esmart{TokenFamily::Esmart, false, "", "", "не найдена (libisbc_pkcs11_main.so)"};
            return std::vector<LibraryLoad>{rutoken, esmart};
        };
        return buildDiagnosticsReport(ui_, env_);
    }

    // A server for one probe, answering every GET with `status`.
    LocalServer& serve(bool tls, int status) {
        auto& server = servers_.emplace_back(std::make_unique<LocalServer>(tls));
        server->routes().Get(".*", [this, status](const httplib::Request& req, httplib::Response& res) {
            if (req.has_header("X-Mutual-Passthru")) ++passThroughSeen_;
            res.status = status;
            if (status >= 300 && status < 400) res.set_header("Location", "https://elsewhere.invalid/");
            res.set_content("<result><version>1.36.0</version></result>", "text/xml");
        });
        server->start();
        return *server;
    }

    std::string resultLinesFor(const char* heading) {
        const std::string r = lastReport_;
        const auto at = r.find(heading);
        return at == std::string::npos ? std::string() : r.substr(at);
    }

    ScopedEnv trust_{"QUORVEX_TLS_CA_FILE", test::LocalTlsIdentity::instance().certificateFile()};
    ScopedEnv noProxy1_{"https_proxy", std::nullopt}, noProxy2_{"HTTPS_PROXY", std::nullopt},
        noProxy3_{"all_proxy", std::nullopt}, noProxy4_{"ALL_PROXY", std::nullopt},
        noProxy5_{"http_proxy", std::nullopt}, noProxy6_{"no_proxy", std::nullopt},
        noProxy7_{"NO_PROXY", std::nullopt};
    ScopedEnv lk_{"QUORVEX_REQUEST_SYSTEM", closedHost()};
    ScopedEnv edoc_{"QUORVEX_EDOC_SERVER", closedHost()};
    ScopedEnv portal_{"QUORVEX_STATE_PORTAL", closedHost()};
    ScopedEnv site_{"QUORVEX_MAKER_SITE", closedHost()};
    std::vector<std::unique_ptr<LocalServer>> servers_;
    std::atomic<int> passThroughSeen_{0};
    DiagnosticsEnvironment env_;
    ScriptedInteraction ui_;
    std::string lastReport_;
};

// The result lines of a probe of a closed port, with the reason a call's message gives.
std::string failedLines(const char* hostVariable) {
    return std::string("Соединение: ОК, код ошибки: 0\nЗапрос: ОШИБКА, код ошибки: 7, код HTTP: 0\n") +
           "Причина: сервер " + std::getenv(hostVariable) + " отклонил соединение.\n";
}

TEST_F(DiagnosticsReportTest, RequestSystemReachedGivesTheShortReport) {
    LocalServer& lk = serve(true, 200);
    ScopedEnv host("QUORVEX_REQUEST_SYSTEM", lk.hostPort());
    const std::string port = std::to_string(lk.port());
    EXPECT_EQ(report(),
              "Версия ОС: Test Linux (Linux 6.1.0 64-bit)\n"
              "Криптопровайдер: КриптоПро CSP 4.0.9963\n"
              "Библиотека токенов Рутокен: /usr/lib/librtpkcs11ecp.so\n"
              "Библиотека токенов ESMART: не загружена, не найдена (libisbc_pkcs11_main.so)\n"
              "Сервер ЛК: 127.0.0.1:" +
                  port +
                  "\n"
                  "Ответ DNS-сервера: 127.0.0.1:" +
                  port +
                  "\n"
                  "HTTP прокси сервер: отсутствует\n"
                  "\nПроверка соединения с ЛК Острелин:\n"
                  "Соединение: ОК, код ошибки: 0\n"
                  "Запрос: ОК, код ошибки: 0, код HTTP: 200\n"
                  "Соединение с ЛК Острелин успешно установлено.\n");
    EXPECT_EQ(passThroughSeen_.load(), 1);
    EXPECT_EQ(ui_.waits, std::vector<WaitWindow>{WaitWindow::Diagnostics});
    EXPECT_EQ(ui_.waitSteps, (std::vector<int>{20, 20}));
    EXPECT_EQ(ui_.openWaits, 0);
}

TEST_F(DiagnosticsReportTest, WithoutProxyTheDirectProbeIsSkipped) {
    LocalServer& edoc = serve(true, 200);
    ScopedEnv host("QUORVEX_EDOC_SERVER", edoc.hostPort());
    lastReport_ = report();
    EXPECT_NE(lastReport_.find("HTTP прокси сервер: отсутствует\n"), std::string::npos);
    EXPECT_EQ(lastReport_.find("Проверка прямого соединения с ЛК"), std::string::npos);
    EXPECT_NE(lastReport_.find(std::string("\nПроверка соединения с ЛК Острелин:\n") +
                               failedLines("QUORVEX_REQUEST_SYSTEM") +
                               "Невозможно установить соединение с ЛК Острелин.\n"
                               "\nПроверка соединения с сервером ЭД:\n"
                               "Соединение: ОК, код ошибки: 0\n"
                               "Запрос: ОК, код ошибки: 0, код HTTP: 200\n"
                               "Соединение с ЭД Острелин успешно установлено.\n"
                               "РЕКОМЕНДАЦИЯ: Проверьте доступность сервера ЛК.\n"),
              std::string::npos)
        << lastReport_;
    EXPECT_TRUE(lastReport_.ends_with("РЕКОМЕНДАЦИЯ: Проверьте доступность сервера ЛК.\n"));
    EXPECT_EQ(passThroughSeen_.load(), 0);  // only the request system gets the pass-through header
}

TEST_F(DiagnosticsReportTest, PortalRedirectCountsButElectronicDocumentRedirectDoesNot) {
    LocalServer& edoc = serve(true, 302);
    LocalServer& portal = serve(true, 301);
    ScopedEnv h1("QUORVEX_EDOC_SERVER", edoc.hostPort());
    ScopedEnv h2("QUORVEX_STATE_PORTAL", portal.hostPort());
    lastReport_ = report();
    EXPECT_NE(lastReport_.find("Запрос: ОК, код ошибки: 0, код HTTP: 302\n"
                               "Невозможно установить соединение с ЭД Острелин.\n"),
              std::string::npos)
        << lastReport_;
    EXPECT_TRUE(
        lastReport_.ends_with("\nПроверка соединения с сервером ГосУслуги:\n"
                              "Соединение: ОК, код ошибки: 0\n"
                              "Запрос: ОК, код ошибки: 0, код HTTP: 301\n"
                              "Соединение с сервером ГосУслуги успешно установлено.\n"
                              "РЕКОМЕНДАЦИЯ: Проверьте настройки HTTPS трафика в антивирусе.\n"
                              "Возможна проблема с криптопровайдером, либо с вредоносным ПО."))
        << lastReport_;
}

TEST_F(DiagnosticsReportTest, EverythingFailingEndsWithTheTrafficRecommendation) {
    lastReport_ = report();
    EXPECT_TRUE(lastReport_.ends_with(std::string("\nПроверка соединения с сервером Острелин(HTTP):\n") +
                                      failedLines("QUORVEX_MAKER_SITE") +
                                      "Невозможно установить соединение с сервером Острелин.\n"
                                      "РЕКОМЕНДАЦИЯ: Проверьте прохождение трафика от данного ПК.\n"))
        << lastReport_;
    for (const char* heading : {"Проверка соединения с ЛК Острелин:", "Проверка соединения с сервером ЭД:",
                                "Проверка соединения с сервером ГосУслуги:"})
        EXPECT_NE(lastReport_.find(heading), std::string::npos) << heading;
    EXPECT_EQ(ui_.waitSteps, (std::vector<int>{20, 20, 20, 20, 20}));
}

TEST_F(DiagnosticsReportTest, PlainHttpSiteReachedPointsAtPort443) {
    LocalServer& site = serve(false, 404);  // a 4xx is not reaching the site
    ScopedEnv h("QUORVEX_MAKER_SITE", site.hostPort());
    EXPECT_TRUE(
        report().ends_with("Запрос: ОК, код ошибки: 0, код HTTP: 404\n"
                           "Невозможно установить соединение с сервером Острелин.\n"
                           "РЕКОМЕНДАЦИЯ: Проверьте прохождение трафика от данного ПК.\n"));
    LocalServer& site2 = serve(false, 200);
    ScopedEnv h2("QUORVEX_MAKER_SITE", site2.hostPort());
    EXPECT_TRUE(report().ends_with(
        "Соединение с сервером Острелин успешно установлено.\n"
        "РЕКОМЕНДАЦИЯ: Проверьте прохождение HTTPS трафика (возможно, закрыт 443 порт).\n"));
}

TEST_F(DiagnosticsReportTest, ProxyThatFailsButDirectWorks) {
    LocalServer& lk = serve(true, 200);
    ScopedEnv host("QUORVEX_REQUEST_SYSTEM", lk.hostPort());
    const std::string proxy = "http://" + closedHost();
    ScopedEnv p("https_proxy", proxy);
    lastReport_ = report();
    EXPECT_NE(lastReport_.find("HTTP прокси сервер: " + proxy + " (переменная окружения https_proxy)\n"),
              std::string::npos)
        << lastReport_;
    EXPECT_TRUE(lastReport_.ends_with(
        "\nПроверка прямого соединения с ЛК:\n"
        "Соединение: ОК, код ошибки: 0\n"
        "Запрос: ОК, код ошибки: 0, код HTTP: 200\n"
        "Соединение с ЛК Острелин успешно установлено.\n"
        "РЕКОМЕНДАЦИЯ: Проверьте настройки прокси-сервера в параметрах сети системы.\n"))
        << lastReport_;
}

TEST_F(DiagnosticsReportTest, NameResolutionLines) {
    {
        ScopedEnv host("QUORVEX_REQUEST_SYSTEM", "[::1]:" + std::to_string(closedLoopbackPort()));
        lastReport_ = report();
        EXPECT_NE(lastReport_.find("\nОтвет DNS-сервера: \n"), std::string::npos) << lastReport_;
    }
    {
        ScopedEnv host("QUORVEX_REQUEST_SYSTEM", "no-such-host.invalid");
        lastReport_ = report();
        EXPECT_NE(lastReport_.find("Сервер ЛК: no-such-host.invalid:443\nОтвет DNS-сервера: ОШИБКА\n"),
                  std::string::npos)
            << lastReport_;
    }
}

TEST(DiagnosticsReportLines, SystemAndProviderLines) {
    EXPECT_EQ(providerReportText(*provider(1, "x", 3, 6, 7777)), "КриптоПро CSP 3.6.7777");
    EXPECT_EQ(providerReportText(*provider(1, "x", 5, 0, 12)), "КриптоПро CSP 5.0.0012");
    EXPECT_EQ(providerReportText(*provider(2, "x", 4, 4, 1)), "ViPNet CSP 4.4");
    EXPECT_EQ(providerReportText(*provider(3, "OpenSSL ГОСТ ✓", 3, 0, 0)), "OpenSSL ГОСТ ? 3.0");

    ScopedEnv host("QUORVEX_REQUEST_SYSTEM", "127.0.0.1:443");
    DiagnosticsEnvironment env;
    env.systemDescription = "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0 64-bit)";
    env.probe = [](const ProbeTarget&) { return probeResult{true, true, 200, 0, 0}; };
    ScriptedInteraction ui;
    const std::string r = buildDiagnosticsReport(ui, env);
    EXPECT_TRUE(r.starts_with(
        "Версия ОС: Debian GNU/Linux 12 (bookworm) (Linux 6.1.0 64-bit)\nСервер ЛК: 127.0.0.1:443\n"))
        << r;
}

TEST(ProxySettings, EnvironmentDecidesTheProxyThroughLibproxy) {
    ScopedEnv a("https_proxy", "http://proxy.example:3128"), b("HTTPS_PROXY", std::nullopt),
        c("all_proxy", std::nullopt), d("ALL_PROXY", std::nullopt), e("http_proxy", std::nullopt),
        f("no_proxy", "localhost,corp.example"), g("NO_PROXY", std::nullopt),
        h("XDG_CURRENT_DESKTOP", std::nullopt);
    const ProxyLookup proxied = lookUpProxy("https://req.ostrelin.ru/a/get_version");
    ASSERT_FALSE(proxied.routes.front().direct());
    EXPECT_EQ(proxied.routes.front().shown(), "http://proxy.example:3128");
    EXPECT_EQ(proxied.source, "переменная окружения https_proxy");
    EXPECT_TRUE(
        lookUpProxy("http://req.ostrelin.ru/").routes.front().direct());  // https_proxy is for https only
    EXPECT_TRUE(lookUpProxy("https://localhost:8443/a/get_version").routes.front().direct());
    // A name in no_proxy exempts its subdomains too, as it always did.
    EXPECT_TRUE(lookUpProxy("https://a.corp.example/").routes.front().direct());
    EXPECT_FALSE(lookUpProxy("https://notcorp.example/").routes.front().direct());
    EXPECT_TRUE(noProxyExempts("*", "anything"));
    EXPECT_FALSE(noProxyExempts("", "anything"));
}

// Where nothing could name a proxy (no proxy variable, no desktop session)
// the answer is direct without starting libproxy and its PAC runner; a
// desktop session, whose settings may name one, asks libproxy.
TEST(ProxySettings, NothingToReadIsDirectWithoutStartingLibproxy) {
    ScopedEnv a("https_proxy", std::nullopt), b("HTTPS_PROXY", std::nullopt), c("all_proxy", std::nullopt),
        d("ALL_PROXY", std::nullopt), e("http_proxy", std::nullopt), f("HTTP_PROXY", std::nullopt),
        g("XDG_CURRENT_DESKTOP", std::nullopt), h("DESKTOP_SESSION", std::nullopt),
        i("GNOME_DESKTOP_SESSION_ID", std::nullopt), j("KDE_FULL_SESSION", std::nullopt),
        k("PX_CONFIG_ORDER", std::nullopt), l("PX_MODULE_PATH", std::nullopt);
    const ProxyLookup none = lookUpProxy("https://req.ostrelin.ru/a/get_subject");
    ASSERT_EQ(none.routes.size(), 1u);
    EXPECT_TRUE(none.routes.front().direct());
    EXPECT_EQ(none.source, "");
    EXPECT_FALSE(none.failed);
    EXPECT_FALSE(proxyLibraryStarted());

    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
    const ProxyLookup asked = lookUpProxy("https://req.ostrelin.ru/a/get_subject");
    EXPECT_TRUE(proxyLibraryStarted());
    EXPECT_EQ(asked.source, "настройки GNOME");
}

TEST(ProxySettings, ProxyAddressesAreReadAsLibproxyWritesThem) {
    struct Case {
        const char* text;
        bool usable;
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"direct://", true, "", ""},
        {"http://proxy.example:3128", true, "http://proxy.example:3128", "http://proxy.example:3128"},
        {"proxy.example", true, "http://proxy.example", "http://proxy.example:80"},
        // The login stays for libcurl and out of everything shown.
        {"http://user:secret@proxy.example:8080", true, "http://user:secret@proxy.example:8080",
         "http://proxy.example:8080"},
        {"socks5://[::1]:1080", true, "socks5h://[::1]:1080", "socks5h://[::1]:1080"},
        {"ftp://proxy.example:21", false, "", ""},
        {"http://proxy.example:99999", false, "", ""},
        {"http://:3128", false, "", ""},
    };
    for (const auto& c : cases) {
        ProxyRoute route;
        EXPECT_EQ(parseProxyRoute(c.text, route), c.usable) << c.text;
        EXPECT_EQ(route.url, c.url) << c.text;
        EXPECT_EQ(route.shown(), c.shown) << c.text;
    }
}

}  // namespace
}  // namespace quorvex
