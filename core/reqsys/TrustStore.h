#pragma once
#include <string>

#include "common/OpenSslPtr.h"

namespace quorvex {

using SharedX509Store = X509StorePtr;

// Adds the PEM certificates of a file to `store`; false when the file cannot
// be read.
bool addPemFile(X509_STORE* store, const std::string& path);

// The trust anchors of every HTTPS call: the system's hashed CA folder
// (libcurl's built-in default), looked up by issuer when a chain needs an
// anchor, plus the anchors of QUORVEX_TLS_CA_FILE; the system bundle only
// where there is no hashed folder. The store is made once per process and
// shared by every connection; it is made again only when QUORVEX_TLS_CA_FILE
// names another file or that file changed.
class TrustStore {
public:
    // A new reference to the current store (loading it first if needed), or
    // null when QUORVEX_TLS_CA_FILE cannot be read. `bundle` and `folder` are
    // the system defaults; either may be null.
    // `generation` receives the number of the load that made it: connections
    // made under another generation must not be reused.
    [[nodiscard]] static SharedX509Store acquire(const char* bundle, const char* folder,
                                                 int* generation = nullptr);

    // How many times a store was loaded in this process (tests, benchmarks).
    static int loads();
};

}  // namespace quorvex
