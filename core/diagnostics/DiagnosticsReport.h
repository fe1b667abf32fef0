#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crypto/CryptoProviders.h"
#include "diagnostics/ConnectionProbe.h"
#include "diagnostics/OperatingSystem.h"
#include "token/LibraryLookup.h"

namespace quorvex {

class Interaction;

// What the report describes and how it reaches the network; the defaults are
// this machine and the real transport, tests replace any part.
struct DiagnosticsEnvironment {
    // The distribution, the kernel and the word size.
    std::string systemDescription = linuxSystemDescription();
    ProviderList providers;
    std::function<std::optional<std::vector<std::string>>(const std::string& host, int port)> resolve;
    std::function<std::optional<std::string>(const std::string& url)> proxyFor;
    std::function<probeResult(const ProbeTarget&)> probe;
    // Which token library each family was loaded from, or why none was;
    // no lines when unset.
    std::function<std::vector<LibraryLoad>()> tokenLibraries;
};

// The environment with the real resolver, proxy settings and probes. The
// token library lines come from `loadedLibraries` when the caller holds the
// libraries loaded (describeLibraries over its connectors: a library is
// never loaded twice); without it the libraries are loaded for the report.
DiagnosticsEnvironment defaultDiagnosticsEnvironment(
    ProviderList providers, std::function<std::vector<LibraryLoad>()> loadedLibraries = {});

// Collects the report: system and provider lines, name resolution, proxy,
// then the probe chain that stops at the first server reached, with its
// recommendation. Advances the diagnostics wait window of `ui` as it goes.
std::string buildDiagnosticsReport(Interaction& ui, const DiagnosticsEnvironment& environment);

inline constexpr std::string_view kDiagnosticsReportCaption = "Отчет";

// The provider line's text for a provider record ("КриптоПро CSP 4.0.9963",
// "ViPNet CSP 4.4", or the provider's name and version).
std::string providerReportText(const cryptoProviderData& provider);

}  // namespace quorvex
