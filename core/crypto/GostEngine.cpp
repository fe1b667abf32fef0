// The engine interface is deprecated in OpenSSL 3, but the GOST signature
// algorithms live only in the engine; this is the one file that touches it.
#define OPENSSL_API_COMPAT 0x10101000L
#include "crypto/GostEngine.h"

#include <openssl/engine.h>
#include <openssl/evp.h>

#include <map>
#include <memory>
#include <mutex>

namespace quorvex {

ENGINE* gostEngine() {
    static ENGINE* engine = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        ENGINE_load_builtin_engines();
        ENGINE* e = ENGINE_by_id("gost");
        if (!e) return;
        if (!ENGINE_init(e)) {
            ENGINE_free(e);
            return;
        }
        ENGINE_set_default(e, ENGINE_METHOD_ALL);
        // The functional reference from ENGINE_init is kept for the life of the
        // process; the structural one from ENGINE_by_id is no longer needed.
        ENGINE_free(e);
        engine = e;
    });
    return engine;
}

std::string gostEngineName() {
    ENGINE* e = gostEngine();
    const char* name = e ? ENGINE_get_name(e) : nullptr;
    return name ? name : "";
}

namespace {

struct DigestCopyDeleter {
    void operator()(EVP_MD* md) const { EVP_MD_meth_free(md); }
};

}  // namespace

const EVP_MD* gostDigestWithoutParameters(int nid) {
    if (!gostEngine()) return nullptr;
    static std::mutex mutex;
    // Freed at exit, before OpenSSL's own clean-up (registered earlier, runs later).
    static std::map<int, std::unique_ptr<EVP_MD, DigestCopyDeleter>> digests;
    std::lock_guard lock(mutex);
    if (auto it = digests.find(nid); it != digests.end()) return it->second.get();
    const EVP_MD* original = EVP_get_digestbynid(nid);
    // Only the method's flags differ; digesting still goes to the engine.
    std::unique_ptr<EVP_MD, DigestCopyDeleter> copy(original ? EVP_MD_meth_dup(original) : nullptr);
    if (copy &&
        EVP_MD_meth_set_flags(copy.get(), EVP_MD_meth_get_flags(original) | EVP_MD_FLAG_DIGALGID_ABSENT) != 1)
        copy.reset();
    return digests.emplace(nid, std::move(copy)).first->second.get();
}

}  // namespace quorvex
