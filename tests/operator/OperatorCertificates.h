#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/Certificate.h"

namespace quorvex::test {

struct OperatorCertificateSpec {
    std::string algorithm = "gost2012_256";  // gost2001, gost2012_256, gost2012_512
    std::vector<std::string> subject = {"SN=Петров", "GN=Пётр Петрович", "CN=Петров Пётр Петрович",
                                        "O=ООО Ромашка"};
    std::string extendedKeyUsage = "clientAuth,emailProtection";  // empty: no extension
    bool withKey = true;                                          // attach the private key's file
    long notBeforeOffsetSeconds = -3600;
    long validSeconds = 365L * 24 * 3600;
};

// A self-signed GOST certificate and its PKCS #8 key in `directory`.
struct OperatorCertificate {
    std::shared_ptr<Certificate> certificate;
    std::filesystem::path certificateFile;  // PEM
    std::filesystem::path keyFile;          // PEM
};

OperatorCertificate makeOperatorCertificate(const std::filesystem::path& directory,
                                            const OperatorCertificateSpec& params = {});

// Checks a signature as the login returns it (the byte reverse of s||r) over a
// finished hash value with the certificate's public key.
bool verifyLoginSignature(const Certificate& certificate, const std::string& hash,
                          const std::string& signature);

}  // namespace quorvex::test
