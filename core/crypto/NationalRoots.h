#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/Result.h"
#include "crypto/Thumbprint.h"

namespace quorvex {

// One of the two national root certificates compiled into the program:
// Base64 of its DER encoding (no header lines) and its stored SHA-1 thumbprint.
struct NationalRoot {
    std::string_view name;  // "gost2001" or "gost2012"
    std::string_view base64;
    Thumbprint thumbprint;
};

// The GOST R 34.10-2001 generation root ("Головной удостоверяющий центр").
const NationalRoot& nationalRoot2001();
// The GOST R 34.10-2012 generation root ("Минкомсвязь России").
const NationalRoot& nationalRoot2012();

// The machine's trusted root store. On this platform: certificates are added
// as PEM files to the local CA directory (/usr/local/share/ca-certificates)
// and made trusted by update-ca-certificates, which links them into
// /etc/ssl/certs, where trusted certificates are looked up.
// QUORVEX_ROOT_STORE names one directory that serves for both, with no
// system refresh (tests, unprivileged demos).
class MachineRootStore {
public:
    static MachineRootStore machine();

    MachineRootStore(std::filesystem::path installDirectory, std::filesystem::path trustedDirectory,
                     bool refreshSystemTrust);

    // Whether the trusted certificates can be read at all; a store that cannot
    // be opened holds nothing.
    [[nodiscard]] bool opens() const;

    // Whether the root is trusted. Looked up as OpenSSL does in a hashed
    // directory: the files "<subject hash>.0", ".1", ... whose certificate has
    // the root's thumbprint; then the file `install` writes, for a
    // one-directory store that nothing rehashes.
    [[nodiscard]] bool contains(const NationalRoot& root) const;

    // Adds a certificate given as Base64, PEM or DER text, replacing an earlier
    // copy. Fails with crypto_error::kAccessDenied when the store refuses the
    // write for lack of rights (isAccessDenied), the errno value of another
    // refused write, or crypto_error::kFailure.
    [[nodiscard]] Status install(std::string_view text) const;

    const std::filesystem::path& installDirectory() const { return installDirectory_; }
    const std::filesystem::path& trustedDirectory() const { return trustedDirectory_; }

private:
    std::filesystem::path installDirectory_;
    std::filesystem::path trustedDirectory_;
    bool refreshSystemTrust_;
};

// The root certificate installation of the start-up sequence, into the
// machine's store.
[[nodiscard]] Status installRootCertificate(std::string_view text);

// Whether an installation failed for lack of rights, which the user can mend.
bool isAccessDenied(const ErrorCode& error);

}  // namespace quorvex
