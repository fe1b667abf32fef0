// quorvex-cli sign-hash and sign-request: the operator's two signatures, made
// with a certificate of the personal store.
#include <fstream>
#include <iostream>
#include <iterator>

#include "SharedOptions.h"
#include "TerminalInteraction.h"
#include "Verb.h"
#include "common/Base64.h"
#include "common/InputFile.h"
#include "crypto/HashSignature.h"
#include "crypto/OperatorRequestSignature.h"
#include "crypto/PersonalStore.h"
#include "reqsys/ResultDocuments.h"

namespace quorvex::cli {
namespace {

CertificatePtr storedCertificate(const std::string& text) {
    auto thumbprint = parseThumbprintHex(text);
    auto certificate = thumbprint ? PersonalStore().findByThumbprint(*thumbprint) : nullptr;
    if (!certificate) std::cerr << "Сертификат " << text << " не найден в личном хранилище.\n";
    return certificate;
}

int signHash(const std::vector<std::string>& argv) {
    Arguments args(argv);
    auto thumbprint = args.option("--thumbprint");
    TerminalInteraction ui;
    ui.secretsFromStdin = args.flag("--password-stdin");
    auto rest = args.rest();
    std::optional<std::string> hash = rest.size() == 1 ? decodeBase64Text(rest[0]) : std::nullopt;
    if (!thumbprint || !hash) {
        return usageError("sign-hash");
    }
    auto certificate = storedCertificate(*thumbprint);
    if (!certificate) return kExitFailure;
    const auto signature = signHashWithCertificateKey(
        certificate.get(), reinterpret_cast<const unsigned char*>(hash->data()), hash->size(), &ui);
    if (!signature) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", static_cast<std::uint32_t>(signature.error().value));
        std::cerr << "Ошибка подписи документа " << text << "\n";
        return kExitFailure;
    }
    std::cout << base64Encode(
                     std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size()))
              << "\n";
    return kExitOk;
}

int signRequest(const std::vector<std::string>& argv) {
    Arguments args(argv);
    auto thumbprint = args.option("--thumbprint");
    TerminalInteraction ui;
    ui.secretsFromStdin = args.flag("--password-stdin");
    auto rest = args.rest();
    if (!thumbprint || rest.size() != 1) {
        return usageError("sign-request");
    }
    const auto file = readInputFile(rest[0]);
    if (!file) {
        std::cerr << "Не удалось прочитать файл " << rest[0] << ".\n";
        return kExitFailure;
    }
    const std::string& request = *file;
    auto certificate = storedCertificate(*thumbprint);
    if (!certificate) return kExitFailure;
    auto signedText = signRequestAsOperator(
        certificate.get(), reinterpret_cast<const unsigned char*>(request.data()), request.size(), &ui);
    if (!signedText) {
        std::cerr << "Ошибка электронной подписи\n";
        return kExitFailure;
    }
    std::cout << *signedText << "\n";
    return kExitOk;
}

const VerbRegistration hashRegistration(
    {"sign-hash",
     "--thumbprint ОТПЕЧАТОК ХЕШ_BASE64 [--password-stdin]",
     "подписать готовое хеш-значение ГОСТ ключом сертификата из личного хранилища; выводит подпись в Base64 "
     "в порядке байтов CryptoAPI",
     signHash,
     {thumbprintOption("отпечаток сертификата"), passwordStdinOption()},
     "хеш-значение в Base64"});
const VerbRegistration requestRegistration(
    {"sign-request",
     "--thumbprint ОТПЕЧАТОК ФАЙЛ_ЗАПРОСА [--password-stdin]",
     "подписать запрос на сертификат как оператор; выводит CMS SignedData в Base64",
     signRequest,
     {thumbprintOption("отпечаток сертификата оператора"), passwordStdinOption()},
     "файл запроса"});

}  // namespace
}  // namespace quorvex::cli
