// quorvex-cli sms-code --marker M: asks the request system to send a new SMS code.
#include <iostream>

#include "TerminalInteraction.h"
#include "ValueSources.h"
#include "Verb.h"
#include "reqsys/ServerSteps.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    const auto marker = valueFrom(args, "marker", "маркер доступа");
    if (marker.failed) return kExitFailure;
    if (!marker.value || !args.rest().empty()) {
        std::cerr << "usage: quorvex-cli sms-code --marker MARKER|--marker-file FILE\n";
        return kExitUsage;
    }
    TerminalInteraction ui;
    return requestSmsCode(ui, *marker.value) ? kExitOk : kExitFailure;
}

const VerbRegistration registration({"sms-code", "--marker MARKER|--marker-file FILE",
                                     "ask the request system to send a new SMS code for the marker, "
                                     "replacing the previous one (type it at the "
                                     "prompt of the run that waits for it)",
                                     run});

}  // namespace
}  // namespace quorvex::cli
