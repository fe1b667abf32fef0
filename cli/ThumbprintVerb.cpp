// quorvex-cli thumbprint FILE: the SHA-1 thumbprint of a certificate file.
#include <iostream>

#include "Verb.h"
#include "crypto/Certificate.h"
#include "crypto/Thumbprint.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    // Exactly one positional is accepted, the certificate file.
    if (argv.size() != 1) {
        return usageError("thumbprint");
    }
    auto certificate = Certificate::fromFile(argv[0]);
    if (!certificate) {
        std::cerr << "Не удалось прочитать сертификат из файла " << argv[0] << ".\n";
        return kExitFailure;
    }
    // Only the hex thumbprint goes to standard output, so scripts can capture it.
    std::cout << *certificateThumbprintHex(certificate.get()) << "\n";
    return kExitOk;
}

// Registered with no options and with one positional operand, the certificate file.
const VerbRegistration registration({"thumbprint",
                                     "ФАЙЛ",
                                     "вывести отпечаток SHA-1 сертификата (DER, PEM или Base64) — 40 "
                                     "шестнадцатеричных цифр",
                                     run,
                                     {},
                                     "файл сертификата",
                                     {},
                                     true});

}  // namespace
}  // namespace quorvex::cli
