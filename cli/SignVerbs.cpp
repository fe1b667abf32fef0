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
#include "forms/SignedStructures.h"
#include "reqsys/ResultDocuments.h"

namespace quorvex::cli {
namespace {

// Parses the hex thumbprint and looks it up in a newly opened personal store. A thumbprint that
// does not parse and one that is not in the store give the same message and a null result, so
// callers test only the pointer.
CertificatePtr storedCertificate(const std::string& text) {
    auto thumbprint = parseThumbprintHex(text);
    auto certificate = thumbprint ? PersonalStore().findByThumbprint(*thumbprint) : nullptr;
    if (!certificate) std::cerr << "Сертификат " << text << " не найден в личном хранилище.\n";
    return certificate;
}

// What both verbs take: the certificate's thumbprint and one operand; the
// key's password is asked for or read from standard input.
struct SigningArguments {
    std::optional<std::string> thumbprint;
    std::optional<std::string> operand;  // when there is exactly one
};

// Sets --password-stdin on ui before either verb can prompt. The operand stays empty unless
// exactly one positional remains, so zero operands and two or more operands both end in the
// caller's usage error.
SigningArguments signingArguments(const std::vector<std::string>& argv, TerminalInteraction& ui) {
    Arguments args(argv);
    SigningArguments given{args.option("--thumbprint"), std::nullopt};
    ui.secretsFromStdin = args.flag("--password-stdin");
    const auto rest = args.rest();
    if (rest.size() == 1) given.operand = rest[0];
    return given;
}

int signHash(const std::vector<std::string>& argv) {
    TerminalInteraction ui;
    const SigningArguments given = signingArguments(argv, ui);
    // A Base64 operand that does not decode gives nullopt, so it falls into the same usage error
    // as a missing one before the store is opened.
    const auto hash = given.operand ? decodeBase64Text(*given.operand) : std::nullopt;
    if (!given.thumbprint || !hash) return usageError("sign-hash");
    auto certificate = storedCertificate(*given.thumbprint);
    if (!certificate) return kExitFailure;
    // The decoded bytes go to the certificate's key as a finished hash value. ui is passed so the
    // key's password is asked for, or read from standard input with --password-stdin.
    const auto signature = signHashWithCertificateKey(
        certificate.get(), reinterpret_cast<const unsigned char*>(hash->data()), hash->size(), &ui);
    if (!signature) {
        char text[16];
        // The error value is printed as eight hex digits; for example, 5 prints as 0x00000005. The
        // 16-byte buffer holds those ten characters and the terminator.
        std::snprintf(text, sizeof text, "0x%08x", static_cast<std::uint32_t>(signature.error().value));
        std::cerr << "Ошибка подписи документа " << text << "\n";
        return kExitFailure;
    }
    // Only the Base64 signature goes to standard output, on one line, so a script can capture it
    // whole.
    std::cout << base64Encode(
                     std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size()))
              << "\n";
    return kExitOk;
}

int signRequest(const std::vector<std::string>& argv) {
    TerminalInteraction ui;
    const SigningArguments given = signingArguments(argv, ui);
    if (!given.thumbprint || !given.operand) return usageError("sign-request");
    const auto file = readInputFile(*given.operand);
    if (!file) {
        std::cerr << "Не удалось прочитать файл " << *given.operand << ".\n";
        return kExitFailure;
    }
    const std::string& request = *file;
    // Only a certificate request, whole: the operator's signature vouches for
    // what it signs, and the request system takes nothing else.
    const auto* start = reinterpret_cast<const unsigned char*>(request.data());
    const auto* at = start;
    // readRequestStructure moves at past what it parsed. Comparing at with the end rejects a valid
    // request followed by extra bytes, for example a 900-byte file whose request ends at byte 850.
    if (!readRequestStructure(&at, static_cast<long>(request.size())) || at != start + request.size()) {
        std::cerr << "Файл " << *given.operand << " не является запросом на сертификат (PKCS #10, DER).\n";
        return kExitFailure;
    }
    // The certificate is looked up only after the file has passed the check, so a file that is not
    // a request is reported without opening the store.
    auto certificate = storedCertificate(*given.thumbprint);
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

// The final string names the single positional operand, the Base64 hash that signHash decodes.
const VerbRegistration hashRegistration(
    {"sign-hash",
     "--thumbprint ОТПЕЧАТОК ХЕШ_BASE64 [--password-stdin]",
     "подписать готовое хеш-значение ГОСТ ключом сертификата из личного хранилища; выводит подпись в Base64 "
     "в порядке байтов CryptoAPI",
     signHash,
     {thumbprintOption("отпечаток сертификата"), passwordStdinOption()},
     "хеш-значение в Base64"});
// Its operand is the request file path that signRequest reads and checks before signing.
const VerbRegistration requestRegistration(
    {"sign-request",
     "--thumbprint ОТПЕЧАТОК ФАЙЛ_ЗАПРОСА [--password-stdin]",
     "подписать запрос на сертификат как оператор; выводит CMS SignedData в Base64",
     signRequest,
     {thumbprintOption("отпечаток сертификата оператора"), passwordStdinOption()},
     "файл запроса",
     {},
     true});

}  // namespace
}  // namespace quorvex::cli
