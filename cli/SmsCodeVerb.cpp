// quorvex-cli sms-code --marker M: asks the request system to send a new SMS code.
#include <iostream>

#include "ProxyOptions.h"
#include "SharedOptions.h"
#include "TerminalInteraction.h"
#include "ValueSources.h"
#include "Verb.h"
#include "reqsys/ServerSteps.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    // valueFrom takes --marker or --marker-file. failed leads to a failure exit, while a missing
    // marker or a stray positional leads to the usage error below.
    const auto marker = valueFrom(args, "marker", "маркер доступа");
    if (marker.failed) return kExitFailure;
    if (!marker.value || !args.rest().empty()) return usageError("sms-code");
    TerminalInteraction ui;
    // The exit code reflects only whether requestSmsCode reported success.
    return requestSmsCode(ui, *marker.value).ok() ? kExitOk : kExitFailure;
}

const VerbRegistration registration(
    {"sms-code", "--marker МАРКЕР | --marker-file ФАЙЛ",
     "попросить систему заявок прислать новый СМС-код для маркера взамен прежнего (введите его в ответ на "
     "запрос ожидающего запуска)",
     run, withProxyOptions(markerOptions())});

}  // namespace
}  // namespace quorvex::cli
