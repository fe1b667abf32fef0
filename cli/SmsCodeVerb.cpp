// quorvex-cli sms-code --marker M: asks the request system to send a new SMS code.
#include <iostream>

#include "TerminalInteraction.h"
#include "Verb.h"
#include "reqsys/ServerSteps.h"

namespace quorvex::cli {
namespace {

int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    const auto marker = args.option("--marker");
    if (!marker || !args.rest().empty()) {
        std::cerr << "usage: quorvex-cli sms-code --marker MARKER\n";
        return kExitUsage;
    }
    TerminalInteraction ui;
    return requestSmsCode(ui, *marker) ? kExitOk : kExitFailure;
}

const VerbRegistration registration(
    {"sms-code", "--marker MARKER",
     "ask the request system to send a new SMS code for the marker (then pass it with --sms-code)", run});

}  // namespace
}  // namespace quorvex::cli
