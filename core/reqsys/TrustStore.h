#pragma once
#include <openssl/x509.h>

#include <memory>

namespace quorvex {

struct X509StoreDeleter {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using SharedX509Store = std::unique_ptr<X509_STORE, X509StoreDeleter>;

// The trust anchors of every HTTPS call: the system's CA bundle and folder
// (libcurl's built-in defaults) plus the anchors of QUORVEX_TLS_CA_FILE.
// Parsing the system bundle is the costliest part of a call, so the store is
// loaded once per process and shared by every connection; it is loaded again
// only when QUORVEX_TLS_CA_FILE names another file or that file changed.
class TrustStore {
public:
    // A new reference to the current store (loading it first if needed), or
    // null when QUORVEX_TLS_CA_FILE cannot be read. `bundle` and `folder` are
    // the system defaults; either may be null.
    // `generation` receives the number of the load that made it: connections
    // made under another generation must not be reused.
    static SharedX509Store acquire(const char* bundle, const char* folder, int* generation = nullptr);

    // How many times a store was loaded in this process (tests, benchmarks).
    static int loads();
};

}  // namespace quorvex
