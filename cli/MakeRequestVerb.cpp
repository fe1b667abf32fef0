// quorvex-cli make-request: makes the certificate request for a saved request
// description on a token, as the wizard's create-request command does up to
// the request form, and writes the DER request.
#include <fstream>
#include <iostream>

#include "OutputFiles.h"
#include "TerminalInteraction.h"
#include "TokenFamilyNames.h"
#include "Verb.h"
#include "common/InputFile.h"
#include "common/OutputFile.h"
#include "common/RequestSystemError.h"
#include "request/ContainerName.h"
#include "request/RequestDescription.h"
#include "token/RequestAssembly.h"
#include "token/TokenOperations.h"

namespace quorvex::cli {
namespace {

// Accepts only 1 to 9 decimal digits, so "", "-1", "+3", " 3" and "1234567890" give nothing. Nine
// digits stay below 10^9, which fits an unsigned long, so `stoul` cannot throw here. For example,
// "007" gives slot 7.
std::optional<CK_SLOT_ID> slotNumber(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<CK_SLOT_ID>(std::stoul(text));
}

// Every failure is shown through `errorBox` and returns null, so the caller only tests for null
// and exits without a second message.
std::shared_ptr<remoteRequestData> readDescription(Interaction& ui, const std::string& path) {
    const auto bytes = readInputFile(path);
    ASVariableBuffer body;
    if (!bytes || !body.append(*bytes)) {
        errorBox(ui, formatMessage("Не удалось прочитать файл %s", {path}));
        return nullptr;
    }
    // If the parser fills `refusal`, its text is shown in place of the general request-system
    // error text.
    std::optional<BudgetRefusal> refusal;
    auto parsed = parseRequestDescription(body, &refusal);
    if (!parsed) {
        errorBox(ui, formatMessage("Не удалось получить данные из системы заявок:\n%s",
                                   {refusal ? budgetRefusalText(*refusal)
                                            : std::string(requestSystemErrorText(parsed.error()))}));
        return nullptr;
    }
    return std::move(parsed).value();
}

// The steps run in this order: check the arguments, check the output path, read the description,
// find the token, check the algorithm, name the container, make the key and request, then write
// the request. Every return after `loadConnectors` unloads the connectors first.
int run(const std::vector<std::string>& argv) {
    Arguments args(argv);
    const auto file = args.option("--marker-file");
    const auto slotText = args.option("--slot");
    const auto out = args.option("--out");
    const auto familyText = args.option("--family");
    const bool pinStdin = args.flag("--pin-stdin");
    // A missing `--slot` and a malformed one both leave `slot` empty and end as the same usage
    // error.
    const auto slot = slotText ? slotNumber(*slotText) : std::nullopt;
    const auto family = familyText ? familyNamed(*familyText) : std::nullopt;
    // `--family` is optional, but a name that `familyNamed` does not know is a usage error rather
    // than ignored. Leftover arguments are refused too.
    if (!file || !slot || !out || (familyText && !family) || !args.rest().empty()) {
        return usageError("make-request");
    }
    TerminalInteraction ui;
    // The PIN is asked for (or read from standard input), never taken from the command line.
    ui.secretsFromStdin = pinStdin;
    // Before any key is made: a request that cannot be saved must not leave one.
    if (!outputFilesWritable(ui, {out})) return kExitFailure;

    auto description = readDescription(ui, *file);
    if (!description) return kExitFailure;

    ConnectorList connectors;
    loadConnectors(connectors);
    // Slot numbers are valid once the library has listed its slots.
    std::shared_ptr<tokenInfo> token;
    // The first token in the slot wins. Without `--family`, tokens of any family in that slot are
    // candidates.
    for (const auto& candidate : enumerateTokens(connectors)) {
        if (candidate->slot == *slot && (!family || candidate->family == *family)) {
            token = candidate;
            break;
        }
    }
    auto connector = token ? findConnector(connectors, token->family) : nullptr;
    // No token in the slot and no connector for its family both get the same message.
    if (!token || !connector) {
        errorBox(ui, "Вставьте ключевой носитель");
        unloadConnectors(connectors);
        return kExitFailure;
    }

    int result = kExitFailure;
    // The algorithm is checked before any key is made. A token that lists no algorithms is refused
    // as well.
    if (!token->algorithms || !token->algorithms->count(description->cryptoStandart)) {
        errorBox(ui, "Алгоритм подписи, указанный в заявке, не поддерживается данным ключевым носителем.");
    } else {
        // An unparsable subject still gets a container name, built from empty name components.
        // `requestContentFor` receives the parse results as they are.
        const auto subject = parseNameString(description->subject_quoted);
        const auto altName = parseNameString(description->subjectAltName);
        bool randomFailed = false;
        const auto container = makeContainerName(description->request_id, description->ord,
                                                 subject.value_or(NameComponents{}), &randomFailed);
        // `makeContainerName` fails either because the random generator failed, which sets
        // `randomFailed`, or because the name is too long. The flag chooses the message.
        if (!container) {
            errorBox(ui, randomFailed ? kRandomGeneratorFailedMessage : kContainerNameTooLongMessage);
        } else {
            RequestKeys keys;
            auto request = createSignedRequest(ui, *connector, token->slot, description->cryptoStandart,
                                               requestContentFor(*description, *token, subject, altName),
                                               *container, keys);
            // A cancelled PIN prompt or token operation exits with `kExitCancelled` and no error
            // box.
            if (!request && request.error() == pkcs11Error(CKR_CANCEL)) {
                result = kExitCancelled;
            } else if (!request) {
                errorBox(ui, createRequestFailureMessage(request.error()));
            } else {
                const std::string& bytes = **request;
                if (const Status written = OutputFile::write(*out, bytes); !written) {
                    // Nobody will ever ask for the keys of a request that was not
                    // saved; the login is still held, so no PIN is asked again.
                    const bool removed = keys.pair && destroyGeneratedKeyPair(ui, *connector, *keys.pair);
                    errorBox(ui, outputFileFailureText(*out, written.error()) +
                                     (removed ? std::string("\nКлючи запроса удалены.")
                                              : formatMessage("\nКлючи запроса остались в контейнере %s.",
                                                              {*container})));
                } else {
                    // On success, standard output carries only the container name, for scripts to
                    // capture.
                    std::cout << *container << "\n";
                    result = kExitOk;
                }
            }
        }
    }
    unloadConnectors(connectors);
    return result;
}

const VerbRegistration registration(
    {"make-request",
     "--marker-file ОПИСАНИЕ.xml --slot N --out ЗАПРОС.der [--family " + familyChoices() + "] [--pin-stdin]",
     "создать на токене в слоте N запрос на сертификат по сохранённому описанию запроса и записать его "
     "в DER; выводит имя ключевого контейнера",
     run,
     {{"--marker-file", "ОПИСАНИЕ.xml", "сохранённое описание запроса", true, "", true},
      {"--slot", "N", "слот токена", true},
      {"--out", "ЗАПРОС.der", "куда записать запрос", true, "", true},
      {"--family", familyChoices(), "семейство токена"},
      {"--pin-stdin", "", "читать ПИН-код из стандартного ввода"}}});

}  // namespace
}  // namespace quorvex::cli
