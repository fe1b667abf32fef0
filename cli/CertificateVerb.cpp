// quorvex-cli certificate --marker M: the get-certificate command on the terminal.
#include "EnrollmentSession.h"
#include "wizard/GetCertificateCommand.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    auto options = parseEnrollmentOptions(argv, "certificate", false, true);
    if (!options) return kExitUsage;
    if (options->inputFailed) return kExitFailure;
    EnrollmentSession session(*options);
    if (auto code = options->resume ? session.prepareResume() : session.prepare(false)) return *code;
    auto context = session.context();
    return session.exitCode(getCertificate(context, session.marker(), session.token()));
}

const VerbRegistration registration(
    {"certificate", std::string(kEnrollmentUsage),
     "fetch the issued certificate, confirm its form (SMS code or operator signature), write it next to "
     "its key on the token and retire the marker; without --marker, the unfinished enrollment of the "
     "inserted token from the journal",
     run});

}  // namespace
}  // namespace quorvex::cli
