/*
 * Builds the text diagnostics report: the system and crypto-provider lines, token-library loads,
 * the request-system host with its DNS answer and proxy, then a chain of connection probes. The
 * probes narrow the fault step by step: the request system through the user's proxy, then
 * directly, then the e-document server, the state-services portal and finally the maker's
 * plain-HTTP site. The first success stops the chain with a recommendation matching that step.
 * Each lookup and probe goes through DiagnosticsEnvironment's function members, so tests can
 * replace them; an empty member reports failure instead of calling out.
 */
#include "diagnostics/DiagnosticsReport.h"

#include <cstdio>

#include "diagnostics/DiagnosticsHosts.h"
#include "diagnostics/NameResolution.h"
#include "reqsys/Hosts.h"
#include "reqsys/ProxySettings.h"
#include "ui/Interaction.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

constexpr int kProgressStep = 20;
constexpr std::string_view kVersionPath = "/a/get_version";

// The report is a windows-1251 text: values with characters outside the code
// page show them as "?", as the CA's support staff are used to.
std::string asReportValue(std::string_view utf8) {
    return cp1251ToUtf8(utf8ToCp1251(utf8));
}

// Formats into a 256-byte buffer first; a longer result (snprintf returns the full length, say
// 300) is formatted again into n + 1 bytes, and the terminator is then trimmed. An encoding error
// yields an empty string.
std::string printf1(const char* format, auto... args) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

void appendResultLines(std::string& report, const probeResult& r) {
    // Each probe adds two lines, for connection and request, each with its curl error code, plus
    // the failure reason when there is one.
    report += printf1("Соединение: %s, код ошибки: %d\n", r.connected ? "ОК" : "ОШИБКА", r.connectError);
    report += printf1("Запрос: %s, код ошибки: %d, код HTTP: %d\n", r.requested ? "ОК" : "ОШИБКА",
                      r.requestError, r.status);
    // The same reason a call's message gives.
    if (r.failure) report += asReportValue(transportReasonText(r.failure)) + "\n";
}

// The proxy a call to `url` takes and where the user's settings for it come from.
std::optional<std::string> userProxyFor(const std::string& url) {
    const ProxyLookup lookup = lookUpProxy(url);
    const ProxyRoute& route = lookup.routes.front();
    // The settings' source is appended in parentheses after the shown proxy when lookUpProxy names
    // one.
    const std::string source = lookup.source.empty() ? "" : " (" + lookup.source + ")";
    if (route.direct()) return std::nullopt;
    return route.shown() + source;
}

// A probe counts as reached only when it connected and got a response; callers then judge its
// status.
bool reached(const probeResult& r) {
    return r.connected && r.requested;
}

}  // namespace

std::string providerReportText(const cryptoProviderData& p) {
    // The two known provider kinds get fixed names and dotted versions, the second with its build
    // number padded to four digits (42 gives "0042"); any other provider is shown by its own name.
    if (p.kind == kProviderViPNet) return printf1("ViPNet CSP %d.%d", p.majorVersion, p.minorVersion);
    if (p.kind == kProviderCryptoPro)
        return printf1("КриптоПро CSP %d.%d.%04u", p.majorVersion, p.minorVersion, p.build);
    return asReportValue(p.providerName) + printf1(" %d.%d", p.majorVersion, p.minorVersion);
}

DiagnosticsEnvironment defaultDiagnosticsEnvironment(
    ProviderList providers, std::function<std::vector<LibraryLoad>()> loadedLibraries) {
    DiagnosticsEnvironment env;
    env.providers = std::move(providers);
    env.resolve = resolveIpv4Addresses;
    env.proxyFor = userProxyFor;
    // Probes use probeConnection's default receive timeout.
    env.probe = [](const ProbeTarget& target) { return probeConnection(target); };
    if (loadedLibraries) {
        env.tokenLibraries = std::move(loadedLibraries);
    } else {
        // Nobody has the libraries loaded (the command line, the start-up
        // checks): loaded here once, described and let go.
        env.tokenLibraries = [] {
            ConnectorList connectors;
            std::vector<LibraryLoad> loads;
            loadConnectors(connectors, loads);
            auto described = describeLibraries(connectors, std::move(loads));
            unloadConnectors(connectors);
            return described;
        };
    }
    return env;
}

std::string buildDiagnosticsReport(Interaction& ui, const DiagnosticsEnvironment& env) {
    WaitScope wait(ui, WaitWindow::Diagnostics);
    std::string report;

    if (!env.systemDescription.empty()) {
        report += "Версия ОС: " + asReportValue(env.systemDescription) + "\n";
    }

    // Only the first provider of the list is reported.
    if (!env.providers.empty() && env.providers.front())
        report += "Криптопровайдер: " + providerReportText(*env.providers.front()) + "\n";
    if (env.tokenLibraries)
        for (const LibraryLoad& load : env.tokenLibraries())
            report += asReportValue(libraryLoadText(load)) + "\n";

    const HostAddress lk = requestSystemHost();
    report += "Сервер ЛК: " + asReportValue(lk.host) + printf1(":%d\n", lk.port);
    // No resolver and a failed resolution both give the "ERROR" DNS line.
    if (auto addresses = env.resolve ? env.resolve(lk.host, lk.port) : std::nullopt) {
        std::string list;
        for (const auto& a : *addresses) {
            if (!list.empty()) list += ", ";
            list += asReportValue(a);
        }
        report += "Ответ DNS-сервера: " + list + "\n";
    } else {
        report += "Ответ DNS-сервера: ОШИБКА\n";
    }

    // Bracketed like the probe's own URL so the proxy lookup sees the same address form the probe
    // uses.
    const bool v6 = lk.host.find(':') != std::string::npos;
    const std::string probeUrl =
        "https://" + (v6 ? "[" + lk.host + "]" : lk.host) + std::string(kVersionPath);
    const std::optional<std::string> proxy = env.proxyFor ? env.proxyFor(probeUrl) : std::nullopt;
    report +=
        proxy ? "HTTP прокси сервер: " + asReportValue(*proxy) + "\n" : "HTTP прокси сервер: отсутствует\n";
    wait.advance(kProgressStep);

    // Without a probe function every check reads as a failure with zeroed codes.
    auto probe = [&](const ProbeTarget& t) { return env.probe ? env.probe(t) : probeResult{}; };
    // The request system is probed over TLS with the pass-through header, through the user's
    // proxy.
    const ProbeTarget requestSystem{lk.host, lk.port, std::string(kVersionPath), true, true, false};

    report += "\nПроверка соединения с ЛК Острелин:\n";
    const probeResult a = probe(requestSystem);
    appendResultLines(report, a);
    // Only status 200 counts as reaching the request system, not just any response.
    const bool aOk = reached(a) && a.status == 200;
    report += aOk ? "Соединение с ЛК Острелин успешно установлено.\n"
                  : "Невозможно установить соединение с ЛК Острелин.\n";
    wait.advance(kProgressStep);
    if (aOk) return report;

    // The direct retry runs only when a proxy is in use; a direct success points at the proxy
    // settings.
    if (proxy) {
        ProbeTarget direct = requestSystem;
        direct.direct = true;
        report += "\nПроверка прямого соединения с ЛК:\n";
        const probeResult b = probe(direct);
        appendResultLines(report, b);
        if (reached(b) && b.status == 200) {
            report += "Соединение с ЛК Острелин успешно установлено.\n";
            report += "РЕКОМЕНДАЦИЯ: Проверьте настройки прокси-сервера в параметрах сети системы.\n";
            return report;
        }
        report += "Невозможно установить соединение с ЛК Острелин.\n";
        wait.advance(kProgressStep);
    }

    const HostAddress edoc = electronicDocumentHost();
    report += "\nПроверка соединения с сервером ЭД:\n";
    // The e-document server also needs exactly 200; its success suggests the request system alone
    // is unavailable.
    const probeResult c = probe({edoc.host, edoc.port, "/", true, false, false});
    appendResultLines(report, c);
    if (reached(c) && c.status == 200) {
        report += "Соединение с ЭД Острелин успешно установлено.\n";
        report += "РЕКОМЕНДАЦИЯ: Проверьте доступность сервера ЛК.\n";
        return report;
    }
    report += "Невозможно установить соединение с ЭД Острелин.\n";
    wait.advance(kProgressStep);

    const HostAddress portal = stateServicesPortalHost();
    report += "\nПроверка соединения с сервером ГосУслуги:\n";
    const probeResult d = probe({portal.host, portal.port, "/", true, false, false});
    appendResultLines(report, d);
    // Any status below 400, redirects included, counts for the portal, since only reachability
    // over HTTPS matters here.
    if (reached(d) && d.status < 400) {
        report += "Соединение с сервером ГосУслуги успешно установлено.\n";
        report +=
            "РЕКОМЕНДАЦИЯ: Проверьте настройки HTTPS трафика в антивирусе.\n"
            "Возможна проблема с криптопровайдером, либо с вредоносным ПО.";
        return report;
    }
    report += "Невозможно установить соединение с сервером ГосУслуги.\n";
    wait.advance(kProgressStep);

    const HostAddress site = makerWebSiteHost();
    report += "\nПроверка соединения с сервером Острелин(HTTP):\n";
    // Plain HTTP, so a success here while every HTTPS check failed points at blocked HTTPS
    // traffic.
    const probeResult e = probe({site.host, site.port, "/", false, false, false});
    appendResultLines(report, e);
    if (reached(e) && e.status < 400) {
        report += "Соединение с сервером Острелин успешно установлено.\n";
        report += "РЕКОМЕНДАЦИЯ: Проверьте прохождение HTTPS трафика (возможно, закрыт 443 порт).\n";
    } else {
        report += "Невозможно установить соединение с сервером Острелин.\n";
        report += "РЕКОМЕНДАЦИЯ: Проверьте прохождение трафика от данного ПК.\n";
    }
    // The last step advances the progress in both outcomes before returning.
    wait.advance(kProgressStep);
    return report;
}

}  // namespace quorvex
