// The engine interface is deprecated in OpenSSL 3, but the GOST signature
// algorithms live only in the engine; this is the one file that touches it.
#define OPENSSL_API_COMPAT 0x10101000L
#include "crypto/GostEngine.h"

#include <openssl/engine.h>
#include <openssl/evp.h>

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

}  // namespace quorvex
