// quorvex-cli request --marker M: the create-request command on the terminal.
#include <iostream>

#include "EnrollmentSession.h"
#include "ProxyOptions.h"
#include "wizard/CreateRequestCommand.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    auto options = parseEnrollmentOptions(argv, "request", true);
    if (!options) return kExitUsage;
    if (options->inputFailed) return kExitFailure;
    EnrollmentSession session(*options);
    if (auto code = session.prepare(true)) return *code;
    WizardState state;
    auto context = session.context();
    const CommandOutcome outcome = createRequest(context, options->marker, session.token(), state);
    // For scripts: the key container whenever this run's keys are on the
    // token, even when a later step failed.
    if (state.keysOnToken()) std::cout << "container=" << state.containerName << "\n";
    if (state.keysFate == KeyPairFate::Kept) session.pointToUnsentKeys();
    if (outcome == CommandOutcome::AlreadySent)
        std::cerr << "Получить сертификат: quorvex-cli certificate --marker МАРКЕР. Удалить ключи прежнего "
                     "запроса и создать запрос заново: quorvex-cli request --again --marker МАРКЕР\n";
    return session.exitCode(outcome);
}

const VerbRegistration registration(
    {"request", enrollmentUsage(true, false),
     "создать ключевую пару и запрос на сертификат на токене и отправить его (СМС-код или подпись "
     "оператора); при автоматическом выпуске сразу записать сертификат. Код 4: отправлен, но ещё не выпущен",
     run, withProxyOptions(enrollmentOptions(true))});

}  // namespace
}  // namespace quorvex::cli
