// quorvex-cli store: the personal certificate store that holds the operator
// certificate and its private key.
#include <fstream>
#include <iostream>
#include <iterator>

#include "JsonText.h"
#include "SharedOptions.h"
#include "TerminalInteraction.h"
#include "Verb.h"
#include "common/InputFile.h"
#include "crypto/CertificateAlgorithm.h"
#include "crypto/OperatorCertificateFilter.h"
#include "crypto/PersonalStore.h"

namespace quorvex::cli {
namespace {

// Gives none when the certificate has no key provider info; otherwise gives encrypted or plain
// from its flag.
const char* keyState(const Certificate& certificate) {
    if (!certificate.keyProviderInfo()) return "none";
    return certificate.keyProviderInfo()->encrypted ? "encrypted" : "plain";
}

// Builds one object per certificate, in the order the store returns them, with the same five facts
// as the tab-separated listing, then prints them as one JSON listing.
int listJson(PersonalStore& store) {
    std::vector<JsonObject> entries;
    for (const auto& certificate : store.certificates()) {
        JsonObject entry;
        entry["thumbprint"] = thumbprintHex(thumbprintOfDer(certificate->der()));
        entry["algorithm"] = gostAlgorithmName(certificateAlgorithm(certificate.get()));
        entry["key"] = keyState(*certificate);
        entry["operator"] = isOperatorCertificateCandidate(certificate.get());
        entry["commonName"] = certificate->subjectCommonName();
        entries.push_back(std::move(entry));
    }
    std::cout << jsonListing(entries);
    return kExitOk;
}

// Prints one tab-separated line per certificate: thumbprint, algorithm, key:none/plain/encrypted,
// operator or -, and common name. An empty store prints nothing and still returns success.
int list(PersonalStore& store) {
    for (const auto& certificate : store.certificates()) {
        std::cout << thumbprintHex(thumbprintOfDer(certificate->der())) << "\t"
                  << gostAlgorithmName(certificateAlgorithm(certificate.get())) << "\t"
                  << (certificate->keyProviderInfo()
                          ? (certificate->keyProviderInfo()->encrypted ? "key:encrypted" : "key:plain")
                          : "key:none")
                  << "\t" << (isOperatorCertificateCandidate(certificate.get()) ? "operator" : "-") << "\t"
                  << certificate->subjectCommonName() << "\n";
    }
    return kExitOk;
}

int import(PersonalStore& store, Arguments& args) {
    auto keyFile = args.option("--key");
    TerminalInteraction ui;
    ui.secretsFromStdin = args.flag("--password-stdin");
    bool encrypt = args.flag("--encrypt");
    auto rest = args.rest();
    // Exactly one certificate path is required. --encrypt without --key is a usage error, because
    // there is no key for it to protect.
    if (rest.size() != 1 || (encrypt && !keyFile)) return usageError("store");
    auto certificate = Certificate::fromFile(rest[0]);
    if (!certificate) {
        std::cerr << "Не удалось прочитать сертификат из файла " << rest[0] << ".\n";
        return kExitFailure;
    }
    std::optional<std::string> key;
    if (keyFile) {
        // The key file is read with the kMaxStoreFileSize cap, then converted to PEM. A file that
        // reads but does not convert is reported as KeyUnreadable, before the store is changed.
        key = readInputFile(*keyFile, static_cast<std::size_t>(kMaxStoreFileSize));
        if (!key) {
            std::cerr << "Не удалось прочитать файл закрытого ключа " << *keyFile << ".\n";
            return kExitFailure;
        }
        key = privateKeyPemFromFile(*key);  // PEM, or DER PKCS #8
        if (!key) {
            std::cerr << importResultText(PersonalStore::ImportResult::KeyUnreadable) << "\n";
            return kExitFailure;
        }
    }
    // The single result of add decides both the message printed below and the exit code.
    auto result = store.add(*certificate, key, &ui, encrypt);
    const std::string folderProblem = storeFolderMessage(store);
    // When the store refused because its folder is not private and storeFolderMessage has an
    // explanation, that explanation replaces the result text. The message goes to standard error
    // on success too.
    std::cerr << (result == PersonalStore::ImportResult::FolderNotPrivate && !folderProblem.empty()
                      ? folderProblem
                      : importResultMessage(result,
                                            key ? std::optional<std::string_view>(*key) : std::nullopt))
              << "\n";
    // Cancelled gets its own exit code and every other result except Imported is a failure. Only a
    // successful import prints the thumbprint on standard output.
    if (result == PersonalStore::ImportResult::Cancelled) return kExitCancelled;
    if (result != PersonalStore::ImportResult::Imported) return kExitFailure;
    std::cout << thumbprintHex(thumbprintOfDer(certificate->der())) << "\n";
    return kExitOk;
}

int run(const std::vector<std::string>& argv) {
    if (argv.empty()) return usageError("store");
    PersonalStore store;
    // A store folder others may write to is not read at all: say why, rather than list nothing.
    if (const std::string problem = storeFolderMessage(store); !problem.empty() && argv[0] != "import") {
        std::cerr << problem << "\n";
        return kExitFailure;
    }
    std::vector<std::string> tail(argv.begin() + 1, argv.end());
    Arguments args(tail);
    // list takes no arguments or exactly --json. Any other tail, such as "list --json x", falls
    // through to the usage error at the end.
    if (argv[0] == "list" && tail.empty()) return list(store);
    if (argv[0] == "list" && tail.size() == 1 && tail[0] == "--json") return listJson(store);
    if (argv[0] == "import") return import(store, args);
    // remove takes exactly one thumbprint. A thumbprint that does not parse is a usage error; one
    // that parses but is not in the store is a failure.
    if (argv[0] == "remove" && tail.size() == 1) {
        auto thumbprint = parseThumbprintHex(tail[0]);
        if (!thumbprint) return usageError("store");
        if (!store.remove(*thumbprint)) {
            std::cerr << "Сертификат " << tail[0] << " не найден в личном хранилище.\n";
            return kExitFailure;
        }
        return kExitOk;
    }
    return usageError("store");
}

const VerbRegistration registration(
    {"store",
     "list [--json] | import СЕРТИФИКАТ [--key КЛЮЧ [--encrypt]] [--password-stdin] | remove ОТПЕЧАТОК",
     "личное хранилище сертификатов (его место задаёт QUORVEX_PERSONAL_STORE): вывести его, добавить "
     "сертификат с закрытым ключом, удалить сертификат",
     run,
     {jsonOption("вывести список в JSON"),
      {"--key", "КЛЮЧ", "файл закрытого ключа импортируемого сертификата", false, "", true},
      {"--encrypt", "", "защитить незашифрованный ключ новым паролем"},
      passwordStdinOption("читать пароли из стандартного ввода")},
     "list | import СЕРТИФИКАТ | remove ОТПЕЧАТОК",
     {{"list"}, {"import", true}, {"remove"}}});

}  // namespace
}  // namespace quorvex::cli
