/*
 * Turns the enrollment verbs' command line into EnrollmentOptions and sets up one run of such a
 * verb. EnrollmentSession copies the options into its terminal settings. It then runs either
 * prepare(), which checks the output files, logs the operator in, picks the token and maps the
 * form paths, or prepareResume(), which picks an unfinished journal enrollment on an inserted
 * token. After that, context() hands the terminal, windows, connectors, operator and journal to
 * the wizard commands, and exitCode() turns the command's outcome into the process exit code.
 */
#include "EnrollmentSession.h"
#include "SharedOptions.h"

#include "FormPdf.h"
#include "OutputFiles.h"
#include "ValueSources.h"

#include <chrono>
#include <iostream>

#include "crypto/PersonalStore.h"
#include "crypto/Thumbprint.h"
#include "operator/OperatorVerification.h"
#include "token/TokenOperations.h"
#include "wizard/WizardMessages.h"

namespace quorvex::cli {
namespace {

// False when no path was given, so an absent form never counts as a PDF.
bool isPdf(const std::optional<std::string>& path) {
    return path && isPdfPath(*path);
}

}  // namespace

// With `markerOptional` the whole marker choice is bracketed; otherwise one of the two marker
// options is required.
std::string enrollmentUsage(bool withCertificateForm, bool markerOptional) {
    std::string usage =
        markerOptional ? "[--marker МАРКЕР | --marker-file ФАЙЛ]" : "--marker МАРКЕР | --marker-file ФАЙЛ";
    usage +=
        " [--token ИМЯ|НОМЕР] [--operator ОТПЕЧАТОК] [--yes] [--pin-stdin] [--sms-code КОД | --sms-code-file "
        "ФАЙЛ] "
        "[--form ФАЙЛ.html]";
    if (withCertificateForm) usage += " [--certificate-form ФАЙЛ.html] [--again]";
    return usage;
}

// The order here is the order the help lists them: marker, token and operator options, SMS-code
// options, --form, then the two certificate-verb extras only when `withCertificateForm` is set.
std::vector<VerbOption> enrollmentOptions(bool withCertificateForm) {
    std::vector<VerbOption> options = markerOptions();
    options.insert(
        options.end(),
        {{"--token", "ИМЯ|НОМЕР", "токен по имени или серийному номеру (по умолчанию — единственный)"},
         {"--operator", "ОТПЕЧАТОК", "работать как оператор с этим сертификатом личного хранилища"},
         {"--yes", "", "согласиться на все вопросы"},
         {"--pin-stdin", "", "читать ПИН-коды из стандартного ввода"}});
    for (auto& option : smsCodeOptions()) options.push_back(std::move(option));
    options.push_back(
        {"--form", "ФАЙЛ.html", "сохранить печатную форму запроса (HTML или PDF)", false, "", true});
    if (withCertificateForm) {
        options.push_back({"--certificate-form", "ФАЙЛ.html",
                           "сохранить печатную форму сертификата (HTML или PDF)", false, "", true});
        options.push_back({"--again", "",
                           "запрос по этому маркеру уже отправлен: удалить ключи прежнего запроса и создать "
                           "запрос заново"});
    }
    return options;
}

// Every option is read before any check, so each recognized option is taken out of `args` and only
// unknown arguments remain in rest().
std::optional<EnrollmentOptions> parseEnrollmentOptions(const std::vector<std::string>& argv,
                                                        std::string_view verb, bool withCertificateForm,
                                                        bool markerOptional) {
    Arguments args(argv);
    EnrollmentOptions o;
    const auto marker = valueFrom(args, "marker", "маркер доступа");
    o.token = args.option("--token");
    o.operatorThumbprint = args.option("--operator");
    o.yes = args.flag("--yes");
    o.pinStdin = args.flag("--pin-stdin");
    const auto smsCode = valueFrom(args, "sms-code", "СМС-код");
    o.smsCode = smsCode.value;
    o.form = args.option("--form");
    if (withCertificateForm) {
        o.certificateForm = args.option("--certificate-form");
        o.again = args.flag("--again");
    }
    // Prints the verb's usage line and yields an empty result; the value usageError returns is
    // dropped.
    const auto usage = [&] {
        usageError(verb);
        return std::nullopt;
    };
    // A value file that could not be read returns the options with inputFailed set rather than
    // nothing. The caller can then tell this case, whose message was already printed, from a usage
    // error. It also comes before the leftover-argument check.
    if (marker.failed || smsCode.failed) {
        o.inputFailed = true;
        return o;
    }
    // Worked cases: no --marker with markerOptional true gives given=false and no value, which is
    // not missing (resume). --marker given without a usable value is missing even when optional.
    // No marker on a verb where it is required is missing.
    const bool markerMissing = !marker.value && (marker.given || !markerOptional);
    // A --sms-code or --sms-code-file that yielded no value is a usage error, as is any
    // unrecognized argument.
    if (markerMissing || (smsCode.given && !smsCode.value) || !args.rest().empty()) return usage();
    o.marker = marker.value.value_or("");
    o.resume = !marker.given;
    // A PDF form path is refused here, before any key is made, when the PDF module cannot be
    // loaded.
    if (!formPdfAvailable() && (isPdf(o.form) || isPdf(o.certificateForm))) {
        std::cerr << "Эта сборка не умеет создавать PDF\n";
        return usage();
    }
    return o;
}

EnrollmentSession::EnrollmentSession(const EnrollmentOptions& options) : options_(options) {
    ui_.assumeYes = options.yes;
    ui_.secretsFromStdin = options.pinStdin;
    ui_.presetSmsCode = options.smsCode;
    // Tidying is best effort: an enrollment does not depend on it.
    static_cast<void>(journal_.compactIfDue(std::chrono::system_clock::now()));
}

// The session's hold on the chosen token is dropped before the token libraries it came from are
// unloaded.
EnrollmentSession::~EnrollmentSession() {
    token_.reset();
    unloadConnectors(connectors_);
}

// The steps run in this order and the first failure returns its exit code. On the certificate verb
// (creatingRequest false), --form is the certificate form and there is no request form.
std::optional<int> EnrollmentSession::prepare(bool creatingRequest) {
    // Before any key is made or any step is confirmed at the CA.
    if (!outputFilesWritable(ui_, {options_.form, options_.certificateForm})) return kExitFailure;
    if (auto code = loadOperator()) return code;
    if (auto code = chooseToken(creatingRequest)) return code;
    pointToUnsentKeys();
    windows_.requestFormPath = creatingRequest ? options_.form : std::nullopt;
    windows_.certificateFormPath = creatingRequest ? options_.certificateForm : options_.form;
    return std::nullopt;
}

// Without --operator the session works in normal mode and nothing is checked. A thumbprint that
// does not parse is reported the same way as one not found in the store.
std::optional<int> EnrollmentSession::loadOperator() {
    if (!options_.operatorThumbprint) return std::nullopt;
    const std::string& text = *options_.operatorThumbprint;
    auto thumbprint = parseThumbprintHex(text);
    CertificatePtr certificate = thumbprint ? PersonalStore().findByThumbprint(*thumbprint) : nullptr;
    if (!certificate) {
        std::cerr << "Сертификат " << text << " не найден в личном хранилище.\n";
        return kExitFailure;
    }
    auto rights = verifyOperatorCertificate(ui_, certificate);
    if (!rights) return kExitFailure;
    operator_.certificate = certificate;
    operator_.authorization = rights;
    operator_.agentMode = rights->agentMode;
    std::cerr << "Оператор: " << certificate->subjectCommonName() << "\n";
    return std::nullopt;
}

// Takes the first enumerated token that matches --token; without --token the first token found is
// taken. The display name is compared with the argument upper-cased, while the serial number and
// label must match exactly.
std::optional<int> EnrollmentSession::chooseToken(bool creatingRequest) {
    loadConnectors(connectors_);
    const TokenList tokens = enumerateTokens(connectors_);
    for (const auto& candidate : tokens) {
        if (!options_.token || candidate->displayName == upperCase(*options_.token) ||
            candidate->serialNumber == *options_.token || candidate->label == *options_.token) {
            token_ = candidate;
            break;
        }
    }
    if (!token_) {
        warningBox(ui_, kInsertTokenMessage);
        return kExitFailure;
    }
    std::cerr << "Ключевой носитель: " << token_->displayName << "\n";
    // The main window offers "Создать запрос" only on a token with room for a key.
    if (creatingRequest && token_->freeMemory >= 0 && token_->freeMemory < kMinimumFreeMemory) {
        warningBox(ui_, "Недостаточно памяти");
        return kExitFailure;
    }
    return std::nullopt;
}

// Only --form is checked, because resuming writes just the certificate form. Tokens are filtered
// by --token the same way chooseToken does it.
std::optional<int> EnrollmentSession::prepareResume() {
    if (!outputFilesWritable(ui_, {options_.form})) return kExitFailure;
    loadConnectors(connectors_);
    struct Candidate {
        std::shared_ptr<const tokenInfo> token;
        EnrollmentRecord record;
    };
    std::vector<Candidate> candidates;
    for (const auto& token : enumerateTokens(connectors_)) {
        if (options_.token && token->displayName != upperCase(*options_.token) &&
            token->serialNumber != *options_.token && token->label != *options_.token)
            continue;
        // Every record awaiting a certificate on every matching token becomes a candidate, so one
        // token can contribute several.
        for (auto& record : journal_.awaitingCertificate(token->serialNumber))
            candidates.push_back({token, std::move(record)});
    }
    if (candidates.empty()) {
        // An unreadable journal is not the same as nothing to finish: say why first.
        if (auto problem = journal_.problemToSay()) warningBox(ui_, *problem);
        warningBox(ui_, kNoUnfinishedEnrollmentMessage);
        return kExitFailure;
    }
    // With a single candidate it is taken without a question.
    std::size_t chosen = 0;
    if (candidates.size() > 1) {
        std::cerr << "Незавершенные заявки:\n";
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto& r = candidates[i].record;
            std::cerr << "  " << i + 1 << ". " << *r.marker << ", заявка " << r.requestNumber.value_or("—")
                      << ", " << candidates[i].token->displayName << ", " << r.lastStep().time << " "
                      << r.lastStepText() << "\n";
        }
        // Asks until a number from 1 to the count is entered; an empty answer from askLine
        // cancels. stoul reads leading digits, so with 3 candidates "2x" picks the second, while
        // "0", "4" and "-1" (which wraps to a huge value) ask again, and text without digits
        // throws and asks again.
        for (;;) {
            auto line = ui_.askLine("Номер заявки [1-" + std::to_string(candidates.size()) + "]: ");
            if (!line) return kExitCancelled;
            try {
                const std::size_t n = std::stoul(*line);
                if (n >= 1 && n <= candidates.size()) {
                    chosen = n - 1;
                    break;
                }
            } catch (const std::exception&) {
            }
        }
    }
    token_ = candidates[chosen].token;
    const EnrollmentRecord& record = candidates[chosen].record;
    options_.marker = *record.marker;
    // The certificate form is confirmed the way the request was: by the same operator.
    if (!options_.operatorThumbprint) options_.operatorThumbprint = record.operatorThumbprint;
    std::cerr << "Маркер доступа: " << options_.marker << "\n";
    std::cerr << "Ключевой носитель: " << token_->displayName << "\n";
    if (auto code = loadOperator()) return code;
    // In resume mode --form names the certificate form; requestFormPath is left unset.
    windows_.certificateFormPath = options_.form;
    return std::nullopt;
}

// --again makes the wizard start over on a marker whose request already went out; without it, it
// never does.
WizardCommandContext EnrollmentSession::context() {
    return WizardCommandContext{ui_,
                                windows_,
                                connectors_,
                                operator_,
                                {},
                                &journal_,
                                options_.again ? StartOver::Always : StartOver::Never};
}

// Only reports the count and points to the clean command; no key is removed here.
void EnrollmentSession::pointToUnsentKeys() {
    if (!token_) return;
    const auto unsent = journal_.unsentKeyPairs(token_->serialNumber);
    if (unsent.empty()) return;
    std::cerr << "На ключевом носителе " << token_->displayName
              << " остались ключи неотправленных запросов: " << unsent.size()
              << ". Удалить их: quorvex-cli journal clean\n";
}

// RequestSent and CertificateWritten succeed, and an issue that did not complete in time gets its
// own pending code.
int EnrollmentSession::exitCode(CommandOutcome outcome) const {
    switch (outcome) {
        case CommandOutcome::RequestSent:
        case CommandOutcome::CertificateWritten:
            return kExitOk;
        case CommandOutcome::IssueNotCompleted:
            return kExitPending;
        case CommandOutcome::Cancelled:
            // A cancel that follows a failure the user abandoned counts as a failure, not a
            // cancellation.
            return windows_.abandonedAfterFailure() ? kExitFailure : kExitCancelled;
        case CommandOutcome::Failed:
        // Failed and AlreadySent, and any value not listed above, end as kExitFailure.
        case CommandOutcome::AlreadySent:
            break;
    }
    return kExitFailure;
}

}  // namespace quorvex::cli
