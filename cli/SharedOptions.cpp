/*
 * Builds option descriptions shared by several verbs. The marker and SMS-code options each come as
 * a pair: a value option and a `-file` option. The JSON, thumbprint and password-stdin options are
 * single options that take their help text from the caller.
 */
#include "SharedOptions.h"

namespace quorvex::cli {
namespace {

// --NAME VALUE and --NAME-file ФАЙЛ, the value's first line read from the file.
std::vector<VerbOption> valueOptions(const std::string& name, std::string valueName, std::string help,
                                     const std::string& what) {
    // For "marker" this gives "--marker МАРКЕР" and "--marker-file ФАЙЛ". The second one's help
    // reads "прочитать маркер из первой строки файла…" and its entry carries "--marker".
    return {
        {"--" + name, std::move(valueName), std::move(help)},
        {"--" + name + "-file", "ФАЙЛ",
         "прочитать " + what + " из первой строки файла («-» — стандартный ввод)", false, "--" + name, true}};
}

}  // namespace

std::vector<VerbOption> markerOptions() {
    return valueOptions("marker", "МАРКЕР", "маркер доступа", "маркер");
}

std::vector<VerbOption> smsCodeOptions() {
    return valueOptions("sms-code", "КОД", "СМС-код", "СМС-код");
}

VerbOption jsonOption(std::string help) {
    return {"--json", "", std::move(help)};
}

VerbOption thumbprintOption(std::string help) {
    return {"--thumbprint", "ОТПЕЧАТОК", std::move(help)};
}

VerbOption passwordStdinOption(std::string help) {
    return {"--password-stdin", "", std::move(help)};
}

}  // namespace quorvex::cli
