#include "reqsys/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace quorvex {
namespace {

// The soname the distribution's libcurl package provides; the package
// declares its dependency on it, as no linker sees this load.
constexpr const char* kSoname = "libcurl.so.4";
constexpr const char* kSslSoname = "libssl.so.3";

struct Loaded {
    CurlLibrary library{};
    bool ok = false;
    std::string error;
};

template <typename F>
bool bind(void* module, const char* soname, const char* name, F& into, std::string& error) {
    into = reinterpret_cast<F>(dlsym(module, name));
    if (!into) error = std::string(soname) + " lacks " + name;
    return into != nullptr;
}

Loaded load() {
    Loaded out;
    // Never closed: handles kept for the process and OpenSSL's exit clean-up
    // may still call into it.
    void* module = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        out.error = why ? why : std::string(kSoname) + " cannot be loaded";
        return out;
    }
    // Already loaded with libcurl, which uses it for TLS; also never closed.
    void* ssl = dlopen(kSslSoname, RTLD_NOW | RTLD_LOCAL);
    if (!ssl) {
        const char* why = dlerror();
        out.error = why ? why : std::string(kSslSoname) + " cannot be loaded";
        return out;
    }
    CURLcode (*globalInit)(long) = nullptr;
    CurlLibrary& l = out.library;
    std::string& e = out.error;
    const char* c = kSoname;
    if (!bind(module, c, "curl_global_init", globalInit, e) ||
        !bind(module, c, "curl_easy_init", l.easy_init, e) ||
        !bind(module, c, "curl_easy_setopt", l.easy_setopt, e) ||
        !bind(module, c, "curl_easy_perform", l.easy_perform, e) ||
        !bind(module, c, "curl_easy_getinfo", l.easy_getinfo, e) ||
        !bind(module, c, "curl_easy_reset", l.easy_reset, e) ||
        !bind(module, c, "curl_easy_cleanup", l.easy_cleanup, e) ||
        !bind(module, c, "curl_easy_strerror", l.easy_strerror, e) ||
        !bind(module, c, "curl_slist_append", l.slist_append, e) ||
        !bind(module, c, "curl_slist_free_all", l.slist_free_all, e) ||
        !bind(ssl, kSslSoname, "SSL_CTX_get_cert_store", l.SSL_CTX_get_cert_store, e) ||
        !bind(ssl, kSslSoname, "SSL_CTX_set1_cert_store", l.SSL_CTX_set1_cert_store, e))
        return out;
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        out.error = "libcurl could not initialise";
        return out;
    }
    out.ok = true;
    return out;
}

const Loaded& loaded() {
    static const Loaded once = load();
    return once;
}

}  // namespace

const CurlLibrary* curlLibrary() {
    const Loaded& l = loaded();
    return l.ok ? &l.library : nullptr;
}

std::string curlLibraryError() {
    return loaded().error;
}

}  // namespace quorvex
