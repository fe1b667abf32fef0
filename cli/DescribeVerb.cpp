// quorvex-cli describe --marker M: fetches and reads the request description.
#include <iostream>

#include "ProxyOptions.h"
#include "SharedOptions.h"
#include "TerminalInteraction.h"
#include "ValueSources.h"
#include "Verb.h"
#include "reqsys/ServerSteps.h"
#include "ui/DisplayText.h"

namespace quorvex::cli {
namespace {

// The server's values, with no control character left to act on the terminal.
void line(const char* name, const std::optional<std::string>& value) {
    // An absent value prints nothing, so the output lists only the fields the server sent.
    if (value) std::cout << name << ": " << displayText(*value, 0) << "\n";
}

int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    // The marker comes from --marker or --marker-file. A failed read is a failure, while a missing
    // marker or extra arguments is a usage error.
    const auto marker = valueFrom(args, "marker", "маркер доступа");
    if (marker.failed) return kExitFailure;
    if (!marker.value || !args.rest().empty()) return usageError("describe");
    TerminalInteraction ui;
    const auto fetched = fetchRequestDescription(ui, *marker.value);
    // A failed fetch prints nothing here and exits with the failure code.
    if (!fetched) return kExitFailure;
    const auto& d = fetched.value();
    line("request_id", d->request_id);
    line("template", d->template_);
    line("subject", d->subject_quoted);
    line("subjectAltName", d->subjectAltName);
    // Each extended key usage gets its own "eku:" line.
    if (d->eku)
        for (const auto& oid : *d->eku) std::cout << "eku: " << displayText(oid, 0) << "\n";
    // This field is always printed, through gostAlgorithmName rather than as raw text.
    std::cout << "cryptoStandart: " << gostAlgorithmName(d->cryptoStandart) << "\n";
    line("token_type", d->token_type);
    line("templateOid", d->templateOid);
    line("policyLevel", d->policyLevel);
    line("certStartDate", d->certStartDate);
    line("certExpirationDate", d->certExpirationDate);
    line("certPeriod", d->certPeriod);
    if (d->identificationKind) std::cout << "identificationKind: " << *d->identificationKind << "\n";
    // ord and the two flags are always printed; the flags are written as yes or no.
    std::cout << "ord: " << d->ord << "\n";
    std::cout << "export: " << (d->export_ ? "yes" : "no") << "\n";
    std::cout << "nonqualified: " << (d->nonqualified ? "yes" : "no") << "\n";
    return kExitOk;
}

// Takes the shared marker options, with the proxy options added, so its usage matches the other
// verbs that take a marker.
const VerbRegistration registration({"describe", "--marker МАРКЕР | --marker-file ФАЙЛ",
                                     "получить описание запроса по маркеру доступа и вывести его поля", run,
                                     withProxyOptions(markerOptions())});

}  // namespace
}  // namespace quorvex::cli
