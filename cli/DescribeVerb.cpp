// quorvex-cli describe --marker M: fetches and reads the request description.
#include <iostream>

#include "TerminalInteraction.h"
#include "Verb.h"
#include "reqsys/ServerSteps.h"

namespace quorvex::cli {
namespace {

void line(const char* name, const std::optional<std::string>& value) {
    if (value) std::cout << name << ": " << *value << "\n";
}

int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    const auto marker = args.option("--marker");
    if (!marker || !args.rest().empty()) {
        std::cerr << "usage: quorvex-cli describe --marker MARKER\n";
        return kExitUsage;
    }
    TerminalInteraction ui;
    auto d = fetchRequestDescription(ui, *marker);
    if (!d) return kExitFailure;
    line("request_id", d->request_id);
    line("template", d->template_);
    line("subject", d->subject_quoted);
    line("subjectAltName", d->subjectAltName);
    if (d->eku)
        for (const auto& oid : *d->eku) std::cout << "eku: " << oid << "\n";
    std::cout << "cryptoStandart: " << gostAlgorithmName(d->cryptoStandart) << "\n";
    line("token_type", d->token_type);
    line("templateOid", d->templateOid);
    line("policyLevel", d->policyLevel);
    line("certStartDate", d->certStartDate);
    line("certExpirationDate", d->certExpirationDate);
    line("certPeriod", d->certPeriod);
    if (d->identificationKind) std::cout << "identificationKind: " << *d->identificationKind << "\n";
    std::cout << "ord: " << d->ord << "\n";
    std::cout << "export: " << (d->export_ ? "yes" : "no") << "\n";
    std::cout << "nonqualified: " << (d->nonqualified ? "yes" : "no") << "\n";
    return kExitOk;
}

const VerbRegistration registration(
    {"describe", "--marker MARKER", "fetch the request description for an access marker and print its fields",
     run});

}  // namespace
}  // namespace quorvex::cli
