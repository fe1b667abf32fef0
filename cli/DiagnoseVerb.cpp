// quorvex-cli diagnose: the connectivity diagnostics report on standard output.
#include <iostream>

#include "ProxyOptions.h"
#include "TerminalInteraction.h"
#include "Verb.h"
#include "diagnostics/DiagnosticsReport.h"

namespace quorvex::cli {
namespace {

// Any argument that Arguments leaves unrecognized is a usage error; the verb takes no operands.
int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    if (!args.rest().empty()) return usageError("diagnose");
    TerminalInteraction ui;
    ProviderList providers;
    enumerateGostProviders(&providers);
    const std::string report =
        buildDiagnosticsReport(ui, defaultDiagnosticsEnvironment(std::move(providers)));
    // The line end goes to standard error, so standard output carries only the report text.
    std::cerr << "\n";
    std::cout << report;
    // Makes the output end with a line end; an empty report prints nothing.
    if (!report.empty() && report.back() != '\n') std::cout << "\n";
    return kExitOk;
}

// A static object built when the program starts, handing over the verb's name, empty usage,
// description, handler and proxy options.
const VerbRegistration registration({"diagnose", "",
                                     "проверить соединение с серверами УЦ и вывести отчёт диагностики", run,
                                     proxyOptions()});

}  // namespace
}  // namespace quorvex::cli
