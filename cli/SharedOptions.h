#pragma once
#include <string>
#include <vector>

#include "Verb.h"

namespace quorvex::cli {

// Options several verbs take, each written once so that they read and are
// described alike everywhere.

// The access marker as valueFrom(args, "marker", …) reads it: --marker or
// --marker-file, never both.
std::vector<VerbOption> markerOptions();
// The SMS code likewise: --sms-code or --sms-code-file.
std::vector<VerbOption> smsCodeOptions();

VerbOption jsonOption(std::string help = "вывести в JSON");
VerbOption thumbprintOption(std::string help);
VerbOption passwordStdinOption(std::string help = "читать пароль ключа из стандартного ввода");

}  // namespace quorvex::cli
