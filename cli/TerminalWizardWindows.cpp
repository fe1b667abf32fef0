#include "TerminalWizardWindows.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "FormPdf.h"
#include "common/AsciiText.h"
#include "common/Cancellation.h"
#include "forms/FormRendering.h"
#include "ui/DisplayText.h"
#include "wizard/WizardMessages.h"

namespace quorvex::cli {
namespace {

void field(std::string_view name, std::string_view value) {
    // The values come from the request system: no control character reaches the terminal.
    std::cerr << "  " << name << ": " << displayText(value, 0) << "\n";
}

}  // namespace

bool isPdfPath(std::string_view path) {
    return path.size() >= 4 && equalsIgnoringCase(path.substr(path.size() - 4), ".pdf");
}

bool TerminalWizardWindows::reviewRequest(const RequestReview& review) {
    std::cerr << "Данные запроса пользователя\n";
    field("Номер заявки", review.requestNumber);
    field("Тип подписи", review.signatureType);
    field("Ключевой носитель", review.keyCarrier);
    field("Экспорт ключа", review.keyExport);
    field("Криптопровайдер", review.cryptoProvider);
    field("ГОСТ", review.gostVariant);
    for (const auto& row : review.rows) field(row.parameter, row.value);
    return ui_.message(MessageKind::Question, "Данные запроса пользователя", "Данные верны?") == Answer::Yes;
}

bool TerminalWizardWindows::saveForm(const std::string& htmlPath, const std::optional<std::string>& target,
                                     std::string_view what) {
    if (!target) return true;
    bool saved = false;
    if (isPdfPath(*target)) {
        std::ifstream in(htmlPath, std::ios::binary);
        const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        saved = in.good() || in.eof() ? writeFormPdf(*target, html) : false;
    } else {
        std::error_code error;
        std::filesystem::copy_file(htmlPath, *target, std::filesystem::copy_options::overwrite_existing,
                                   error);
        saved = !error;
    }
    if (!saved) {
        errorBox(ui_, formatMessage("Не удалось записать файл %s", {*target}));
        return false;
    }
    std::cerr << what << ": " << *target << "\n";
    return true;
}

FormResult TerminalWizardWindows::showForm(const std::string& htmlPath, const FormWindowOptions& options,
                                           FormActions& actions) {
    const bool request = options.mode == FormMode::Request;
    if (!saveForm(htmlPath, request ? requestFormPath : certificateFormPath,
                  request ? "Информация о запросе на сертификат" : "Информация о сертификате")) {
        abandonedAfterFailure_ = true;  // not the user's cancel: the file could not be written
        return FormResult::Cancelled;
    }
    if (options.mode == FormMode::ViewOnly) return FormResult::Cancelled;

    bool done = !request && options.formSigned;
    bool failed = false;
    for (int attempt = 1; !done; ++attempt) {
        const int prompts = ui_.smsPrompts;
        const int cancelled = ui_.smsPromptsCancelled;
        done = request ? actions.signAndSend() : actions.signForm();
        if (done) break;
        const bool gaveUp = ui_.smsPromptsCancelled > cancelled;
        failed = failed || !gaveUp;
        // Another try makes sense only with a new code; an operator's
        // signature refused once is refused again.
        if (gaveUp || ui_.smsPrompts == prompts || attempt >= maxAttempts) {
            abandonedAfterFailure_ = failed;
            // After a send of unknown outcome the sentence would be untrue;
            // what it means was said when it happened. A signal's break-off
            // is said by the command, once.
            if (!actions.mayHaveBeenSent() && !cancellation::requested())
                warningBox(ui_, abandonSentence(options.mode, options.agentMode));
            return FormResult::Cancelled;
        }
    }
    // Request mode: sent. Certificate mode: "Записать на носитель".
    return FormResult::Ok;
}

}  // namespace quorvex::cli
