// quorvex-cli providers: the GOST crypto providers this installation offers.
#include <iostream>

#include "JsonText.h"
#include "SharedOptions.h"
#include "Verb.h"
#include "crypto/CryptoProviders.h"

namespace quorvex::cli {
namespace {

// The only accepted argument is a single "--json". Anything else, including "--json" given twice,
// is a usage error.
int run(const std::vector<std::string>& argv) {
    const bool json = argv.size() == 1 && argv[0] == "--json";
    if (!argv.empty() && !json) {
        return usageError("providers");
    }
    ProviderList providers;
    enumerateGostProviders(&providers);
    // No GOST provider is a failure in both modes. The message goes to standard error, and no "[]"
    // is printed.
    if (providers.empty()) {
        std::cerr << "Не обнаружен криптопровайдер с поддержкой ГОСТ алгоритмов.\n";
        return kExitFailure;
    }
    if (json) {
        std::vector<JsonObject> entries;
        for (const auto& p : providers) {
            JsonObject entry;
            entry["kind"] = providerKindDisplayName(p->kind);
            // Built as "major.minor.build"; for example, 5, 0 and 12000 give "5.0.12000".
            entry["version"] = std::to_string(p->majorVersion) + "." + std::to_string(p->minorVersion) + "." +
                               std::to_string(p->build);
            entry["type"] = p->providerType;
            entry["name"] = p->providerName;
            entries.push_back(std::move(entry));
        }
        std::cout << jsonListing(entries);
        return kExitOk;
    }
    // Text mode prints one provider per line with tab-separated fields: kind, version, "type N"
    // and name.
    for (const auto& p : providers) {
        std::cout << providerKindDisplayName(p->kind) << "\t" << p->majorVersion << "." << p->minorVersion
                  << "." << p->build << "\t"
                  << "type " << p->providerType << "\t" << p->providerName << "\n";
    }
    return kExitOk;
}

const VerbRegistration registration(
    {"providers", "[--json]", "вывести криптопровайдеры ГОСТ: вид, версию, тип и имя", run, {jsonOption()}});

}  // namespace
}  // namespace quorvex::cli
