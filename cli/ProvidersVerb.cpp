// quorvex-cli providers: the GOST crypto providers this installation offers.
#include <iostream>

#include "Verb.h"
#include "crypto/CryptoProviders.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    if (!argv.empty()) {
        std::cerr << "usage: quorvex-cli providers\n";
        return kExitUsage;
    }
    ProviderList providers;
    enumerateGostProviders(&providers);
    if (providers.empty()) {
        std::cerr << "Не обнаружен криптопровайдер с поддержкой ГОСТ алгоритмов.\n";
        return kExitFailure;
    }
    for (const auto& p : providers) {
        std::cout << providerKindDisplayName(p->kind) << "\t" << p->majorVersion << "." << p->minorVersion
                  << "." << p->build << "\t"
                  << "type " << p->providerType << "\t" << p->providerName << "\n";
    }
    return kExitOk;
}

const VerbRegistration registration({"providers", "",
                                     "list the GOST crypto providers: kind, version, type and name", run});

}  // namespace
}  // namespace quorvex::cli
