// quorvex-cli request --marker M: the create-request command on the terminal.
#include <iostream>

#include "EnrollmentSession.h"
#include "ProxyOptions.h"
#include "wizard/CreateRequestCommand.h"

namespace quorvex::cli {
namespace {

bool requestWentOut(EnrollmentSession& session, const std::string& marker, const WizardState& state,
                    CommandOutcome outcome) {
    if (outcome != CommandOutcome::Failed && outcome != CommandOutcome::Cancelled) return true;
    auto record = session.journal().unfinishedFor(marker);
    return record && record->container == state.containerName && record->sentSinceKeysMade();
}

int run(const std::vector<std::string>& argv) {
    auto options = parseEnrollmentOptions(argv, "request", true);
    if (!options) return kExitUsage;
    if (options->inputFailed) return kExitFailure;
    EnrollmentSession session(*options);
    if (auto code = session.prepare(true)) return *code;
    WizardState state;
    auto context = session.context();
    const CommandOutcome outcome = createRequest(context, options->marker, session.token(), state);
    // For scripts: the key container that now belongs to this marker, once
    // the request went out, even when a later step failed.
    if (requestWentOut(session, options->marker, state, outcome))
        std::cout << "container=" << state.containerName << "\n";
    return session.exitCode(outcome);
}

const VerbRegistration registration(
    {"request", enrollmentUsage(true, false),
     "создать ключевую пару и запрос на сертификат на токене и отправить его (СМС-код или подпись "
     "оператора); при автоматическом выпуске сразу записать сертификат. Код 4: отправлен, но ещё не выпущен",
     run, withProxyOptions(enrollmentOptions(true))});

}  // namespace
}  // namespace quorvex::cli
