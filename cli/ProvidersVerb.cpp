// quorvex-cli providers: the GOST crypto providers this installation offers.
#include <iostream>

#include "JsonText.h"
#include "Verb.h"
#include "crypto/CryptoProviders.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    const bool json = argv.size() == 1 && argv[0] == "--json";
    if (!argv.empty() && !json) {
        std::cerr << "usage: quorvex-cli providers [--json]\n";
        return kExitUsage;
    }
    ProviderList providers;
    enumerateGostProviders(&providers);
    if (providers.empty()) {
        std::cerr << "Не обнаружен криптопровайдер с поддержкой ГОСТ алгоритмов.\n";
        return kExitFailure;
    }
    if (json) {
        const char* separator = "[\n";
        for (const auto& p : providers) {
            std::cout << separator << "  {\"kind\": " << jsonString(providerKindDisplayName(p->kind))
                      << ", \"version\": "
                      << jsonString(std::to_string(p->majorVersion) + "." + std::to_string(p->minorVersion) +
                                    "." + std::to_string(p->build))
                      << ", \"type\": " << p->providerType << ", \"name\": " << jsonString(p->providerName)
                      << "}";
            separator = ",\n";
        }
        std::cout << "\n]\n";
        return kExitOk;
    }
    for (const auto& p : providers) {
        std::cout << providerKindDisplayName(p->kind) << "\t" << p->majorVersion << "." << p->minorVersion
                  << "." << p->build << "\t"
                  << "type " << p->providerType << "\t" << p->providerName << "\n";
    }
    return kExitOk;
}

const VerbRegistration registration({"providers", "[--json]",
                                     "list the GOST crypto providers: kind, version, type and name", run});

}  // namespace
}  // namespace quorvex::cli
