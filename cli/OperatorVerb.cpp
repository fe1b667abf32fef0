// quorvex-cli operator login|verify --thumbprint T: logs an operator
// certificate of the personal store in at the authorization server and asks
// the request system for its rights.
#include <iostream>

#include "ProxyOptions.h"
#include "SharedOptions.h"
#include "TerminalInteraction.h"
#include "Verb.h"
#include "crypto/PersonalStore.h"
#include "crypto/Thumbprint.h"
#include "operator/AuthorizationLogin.h"
#include "operator/OperatorVerification.h"
#include "reqsys/Endpoints.h"

namespace quorvex::cli {
namespace {

// Takes exactly one positional word, "login" or "verify", plus a required `--thumbprint`. Anything
// else is a usage error.
int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    const auto thumbprintText = args.option("--thumbprint");
    const bool passwordFromStdin = args.flag("--password-stdin");
    const auto rest = args.rest();
    if (!thumbprintText || rest.size() != 1 || (rest[0] != "login" && rest[0] != "verify")) {
        return usageError("operator");
    }
    const auto thumbprint = parseThumbprintHex(*thumbprintText);
    // An unreadable thumbprint is a usage error, reported on standard error before any terminal
    // interaction is created.
    if (!thumbprint) {
        std::cerr << "Неверный отпечаток сертификата: " << *thumbprintText << "\n";
        return kExitUsage;
    }
    TerminalInteraction ui;
    // Set before the certificate is used, so any password prompt during login or verification
    // follows `--password-stdin`.
    ui.secretsFromStdin = passwordFromStdin;
    const CertificatePtr certificate = PersonalStore().findByThumbprint(*thumbprint);
    // Both actions need the certificate, so a missing one stops either action before any server is
    // contacted.
    if (!certificate) {
        errorBox(ui, "Сертификат оператора не найден в личном хранилище");
        return kExitFailure;
    }

    if (rest[0] == "login") {
        AuthorizationLogin login(certificate.get(), &ui);
        if (!login.login()) {
            // The transport note is appended after the general message and comes from the login's
            // recorded transport failure.
            errorBox(ui, "Произошла ошибка аутентификации на сервере" +
                             transportNote(ui, login.transportFailure()));
            return kExitFailure;
        }
        // Reached only after a successful login, so the auth token is read here without a check.
        std::cout << "authtoken: " << *login.authToken() << "\n";
        return kExitOk;
    }
    const auto rights = verifyOperatorCertificate(ui, certificate);
    // No message is added here when verification gives no rights.
    if (!rights) return kExitFailure;
    // Prints "key: value" lines. The hash and authtoken are empty when they cannot be computed or
    // are absent.
    std::cout << "hash: " << certificateThumbprintHex(certificate.get()).value_or("") << "\n"
              << "agentMode: " << (rights->agentMode ? "yes" : "no") << "\n"
              << "clientAllowed: " << (rights->clientAllowed ? "yes" : "no") << "\n"
              << "authtoken: " << rights->authToken.value_or("") << "\n";
    return kExitOk;
}

// The proxy options are listed after the verb's own options.
const VerbRegistration registration(
    {"operator",
     "login | verify --thumbprint ОТПЕЧАТОК [--password-stdin]",
     "войти на сервер авторизации с сертификатом оператора из личного хранилища (login) и запросить его "
     "права в системе заявок (verify)",
     run,
     withProxyOptions({thumbprintOption("отпечаток сертификата оператора"), passwordStdinOption()}),
     "login или verify",
     {{"login"}, {"verify"}}});

}  // namespace
}  // namespace quorvex::cli
