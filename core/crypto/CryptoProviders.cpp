#include "crypto/CryptoProviders.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "common/OpenSslPtr.h"
#include "crypto/GostEngine.h"

namespace quorvex {

ProviderKind providerKind(std::uint32_t providerType) {
    switch (providerType) {
        case 75:
        case 80:
        case 81:
            return kProviderCryptoPro;
        case 2:
        case 77:
        case 78:
            return kProviderViPNet;
        case kOpenSslGostProviderType:
            return kProviderOpenSslGost;
        default:
            return kProviderNone;
    }
}

std::string_view providerKindDisplayName(int kind) {
    switch (kind) {
        case kProviderCryptoPro:
            return "КриптоПро CSP";
        case kProviderViPNet:
            return "ViPNet CSP";
        case kProviderOpenSslGost:
            return "OpenSSL ГОСТ";
        default:
            return "";
    }
}

std::size_t enumerateGostProviders(ProviderList* list, const ProviderEnumerator& enumerate) {
    if (!list || !enumerate) return 0;
    std::size_t count = 0;
    for (std::uint32_t index = 0;; ++index) {
        std::optional<ProviderEntry> entry = enumerate(index);
        if (!entry) break;
        ProviderKind kind = providerKind(entry->type);
        if (kind == kProviderNone || !entry->versionWord) continue;

        auto record = std::make_shared<cryptoProviderData>();
        record->providerType = entry->type;
        record->providerName = entry->name;
        record->majorVersion = static_cast<std::int32_t>((*entry->versionWord >> 8) & 0xFF);
        record->minorVersion = static_cast<std::int32_t>(*entry->versionWord & 0xFF);
        record->kind = kind;
        if ((kind == kProviderCryptoPro || kind == kProviderOpenSslGost) && entry->buildRecord) {
            const auto& b = *entry->buildRecord;
            record->build = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        }
        // ViPNet CSP 4.1 reports itself as 4.1 but is the 4.2 line.
        if (kind == kProviderViPNet && record->majorVersion == 4 && record->minorVersion == 1)
            record->minorVersion = 2;
        list->push_back(std::move(record));
        ++count;
    }
    return count;
}

namespace {

// The engine counts as usable when it can make GOST R 34.10-2012 keys.
bool engineMakesGostKeys() {
    ENGINE* engine = gostEngine();
    if (!engine) return false;
    bool ok = true;
    for (int nid : {NID_id_GostR3410_2012_256, NID_id_GostR3410_2012_512}) {
        EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_id(nid, nullptr));
        ok = ok && context && EVP_PKEY_keygen_init(context.get()) > 0;
    }
    ERR_clear_error();
    return ok;
}

}  // namespace

std::optional<ProviderEntry> platformProviderEntry(std::uint32_t index) {
    if (index != 0 || !gostEngine()) return std::nullopt;
    ProviderEntry entry;
    entry.type = kOpenSslGostProviderType;
    std::string engineName = gostEngineName();
    entry.name = "OpenSSL " + std::to_string(OPENSSL_version_major()) + "." +
                 std::to_string(OPENSSL_version_minor()) + " (" + (engineName.empty() ? "gost" : engineName) +
                 ")";
    if (engineMakesGostKeys()) {
        entry.versionWord = (OPENSSL_version_major() & 0xFF) << 8 | (OPENSSL_version_minor() & 0xFF);
        std::array<unsigned char, 20> build{};
        unsigned patch = OPENSSL_version_patch();
        for (int i = 0; i < 4; ++i) build[i] = static_cast<unsigned char>(patch >> (8 * i));
        entry.buildRecord = build;
    }
    return entry;
}

std::size_t enumerateGostProviders(ProviderList* list) {
    return enumerateGostProviders(list, platformProviderEntry);
}

}  // namespace quorvex
