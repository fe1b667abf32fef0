// quorvex-cli tokens: the connected tokens of every loaded token library.
#include <iostream>

#include "JsonText.h"
#include "SharedOptions.h"
#include "TokenFamilyNames.h"
#include "Verb.h"
#include "crypto/GostAlgorithm.h"
#include "token/LibraryLookup.h"
#include "token/PKCSConnector.h"
#include "token/TokenOperations.h"

namespace quorvex::cli {
namespace {

// "pin-locked", "pin-final-try" (the next wrong PIN locks it), "full" or "ok".
const char* tokenState(const tokenInfo& token) {
    // Checked in order, so a locked PIN is reported ahead of a final try or a full token.
    if (token.userPinLocked) return "pin-locked";
    if (token.userPinFinalTry) return "pin-final-try";
    // A negative freeMemory means unknown and never counts as full; only a known amount below
    // kMinimumFreeMemory does.
    if (token.freeMemory >= 0 && token.freeMemory < kMinimumFreeMemory) return "full";
    return "ok";
}

// One array, one object per token, for scripts (--json).
void printJson(const TokenList& tokens, const ConnectorList& connectors) {
    std::vector<JsonObject> entries;
    for (const auto& t : tokens) {
        // A token whose family has no loaded connector gets an empty library string, so the field
        // is still present.
        auto connector = findConnector(connectors, t->family);
        JsonObject entry;
        entry["name"] = t->displayName;
        entry["family"] = familyName(t->family);
        entry["library"] = connector ? connector->libraryName() : std::string();
        entry["slot"] = t->slot;
        entry["slotDescription"] = t->slotDescription;
        entry["model"] = t->model;
        entry["label"] = t->label;
        entry["serial"] = t->serialNumber;
        // Unknown memory, stored as a negative number, is written as a default JsonObject rather
        // than as that number.
        entry["freeMemory"] = t->freeMemory < 0 ? JsonObject() : JsonObject(t->freeMemory);
        // Starts as an empty array, so a token with no algorithms still has the field.
        entry["algorithms"] = JsonObject::array();
        for (GostAlgorithm a : *t->algorithms) entry["algorithms"].push_back(gostAlgorithmName(a));
        entry["state"] = tokenState(*t);
        entries.push_back(std::move(entry));
    }
    std::cout << jsonListing(entries);
}

int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    const bool json = args.flag("--json");
    if (!args.rest().empty()) {
        return usageError("tokens");
    }
    ConnectorList connectors;
    std::vector<LibraryLoad> loads;
    const bool loaded = loadConnectors(connectors, loads);
    // Which file each family came from, or why none did, on the message stream.
    for (const LibraryLoad& load : loads) std::cerr << libraryLoadText(load) << "\n";
    if (!loaded) {
        std::cerr << "Не загружена ни одна библиотека токенов (" << familyDisplayNames() << ")\n";
        return kExitFailure;
    }
    TokenList tokens = enumerateTokens(connectors);
    // Finding no tokens is only a hint: the listing is empty and the exit code is still success.
    if (tokens.empty()) std::cerr << "Вставьте ключевой носитель\n";
    if (json) {
        printJson(tokens, connectors);
        tokens.clear();
        unloadConnectors(connectors);
        return kExitOk;
    }
    // Puts a blank line between tokens, with none before the first or after the last.
    bool first = true;
    for (const auto& token : tokens) {
        if (!first) std::cout << "\n";
        first = false;
        auto connector = findConnector(connectors, token->family);
        std::cout << "token: " << token->displayName << "\n";
        std::cout << "family: " << familyName(token->family) << "\n";
        // The library line is left out when no connector matches the family, unlike JSON's empty
        // string.
        if (connector) std::cout << "library: " << connector->libraryName() << "\n";
        std::cout << "slot: " << token->slot << "\n";
        std::cout << "slotDescription: " << token->slotDescription << "\n";
        std::cout << "model: " << token->model << "\n";
        std::cout << "label: " << token->label << "\n";
        std::cout << "serial: " << token->serialNumber << "\n";
        if (token->freeMemory < 0)
            std::cout << "freeMemory: unknown\n";
        else
            std::cout << "freeMemory: " << token->freeMemory << "\n";
        std::cout << "algorithms:";
        for (GostAlgorithm a : *token->algorithms) std::cout << " " << gostAlgorithmName(a);
        std::cout << "\n";
        std::cout << "state: " << tokenState(*token) << "\n";
    }
    unloadConnectors(connectors);
    return kExitOk;
}

const VerbRegistration registration(
    {"tokens",
     "[--json]",
     "вывести подключённые токены: модель, метку, серийный номер, свободную память, алгоритмы ГОСТ",
     run,
     {jsonOption()}});

}  // namespace
}  // namespace quorvex::cli
