/*
 * Checks an operator certificate in three steps. It first refuses a GOST 2001 certificate once the
 * local year is 2020 or later. It then logs in at the authorization server through
 * AuthorizationLogin, and calls the CertVerify endpoint with the certificate thumbprint and the
 * login's token. Any step that fails shows an error through `ui` and gives nullptr; success gives
 * the parsed rights with the token attached.
 */
#include "operator/OperatorVerification.h"
#include "ui/BusySteps.h"

#include <ctime>

#include "crypto/CertificateAlgorithm.h"
#include "crypto/Thumbprint.h"
#include "operator/AuthorizationLogin.h"
#include "reqsys/Endpoints.h"
#include "ui/Interaction.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

int currentLocalYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

}  // namespace

std::shared_ptr<verifyClientResult> verifyOperatorCertificate(Interaction& ui,
                                                              const CertificatePtr& certificate,
                                                              const OperatorVerificationOptions& options) {
    if (!certificate) return nullptr;
    // The year comes from the options hook when one is set, otherwise from the clock. A hook
    // returning 2019 lets a GOST 2001 certificate pass this check.
    const int year = options.localYear ? options.localYear() : currentLocalYear();
    if (certificateAlgorithm(certificate.get()) == kGost2001 && year >= 2020) {
        errorBox(ui, "Использование ГОСТ 34.10-2001 запрещено с 01.01.2020");
        return nullptr;
    }

    // The login comes first because CertVerify needs the token that it obtains.
    AuthorizationLogin login(certificate.get(), &ui);
    if (!login.login()) {
        errorBox(ui,
                 "Произошла ошибка аутентификации на сервере" + transportNote(ui, login.transportFailure()));
        return nullptr;
    }

    CallResult result;
    {
        // The busy step lives in its own block, so it ends when the call returns and before any
        // error box is shown.
        BusyScope busy(ui, kStepCertVerify);
        result = callEndpoint(Endpoint::CertVerify,
                              {{"hash", certificateThumbprintHex(certificate.get()).value_or("")},
                               {"authtoken", *login.authToken()}});
    }
    // Only a 200 with a non-empty body is parsed. Any other status, and a 200 with an empty body,
    // goes to reportFailure.
    if (result.status == 200 && result.body && result.body->length() > 0) {
        auto rights = parseClientVerification(*result.body);
        if (!rights) {
            // The server's own words, read as UTF-8 (malformed bytes replaced).
            errorBox(ui, serverText(*result.body));
            return nullptr;
        }
        auto record = std::make_shared<verifyClientResult>(std::move(rights).value());
        // The server answered, but it granted neither agent mode nor client rights, so the
        // certificate is refused.
        if (!record->agentMode && !record->clientAllowed) {
            errorBox(ui, "Для выбранного сертификата не определены права. Обратитесь к администратору.");
            return nullptr;
        }
        // The login's token travels with the rights so that later calls can reuse this login.
        record->authToken = login.authToken();
        return record;
    }
    reportFailure(ui, Endpoint::CertVerify, result);
    return nullptr;
}

}  // namespace quorvex
