// quorvex-cli certificate --marker M: the get-certificate command on the terminal.
#include "EnrollmentSession.h"
#include "ProxyOptions.h"
#include "wizard/GetCertificateCommand.h"

namespace quorvex::cli {
namespace {

// A null options value is a usage error. inputFailed fails before any session is made.
// prepareResume or prepare returns an exit code only when the command must stop there; an empty
// result goes on to fetch the certificate. session.exitCode turns the command's result into the
// exit code.
int run(const std::vector<std::string>& argv) {
    auto options = parseEnrollmentOptions(argv, "certificate", false, true);
    if (!options) return kExitUsage;
    if (options->inputFailed) return kExitFailure;
    EnrollmentSession session(*options);
    if (auto code = options->resume ? session.prepareResume() : session.prepare(false)) return *code;
    auto context = session.context();
    return session.exitCode(getCertificate(context, session.marker(), session.token()));
}

// A namespace-scope object, so it is built during static initialization, before main runs.
const VerbRegistration registration(
    {"certificate", enrollmentUsage(false, true),
     "получить выпущенный сертификат, подтвердить его форму (СМС-код или подпись оператора), записать его "
     "на токен рядом с ключом и погасить маркер; без --marker — незавершённый выпуск вставленного токена "
     "из журнала",
     run, withProxyOptions(enrollmentOptions(false))});

}  // namespace
}  // namespace quorvex::cli
