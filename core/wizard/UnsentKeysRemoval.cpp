/*
 * Offers to remove the key pairs the journal lists as made on a token but never sent. It lists
 * them in one question, logs into the token once, destroys each pair and records each removal. It
 * then reports all failures together, or the count removed.
 */
#include "wizard/UnsentKeysRemoval.h"

#include "token/GeneratedKeys.h"
#include "token/TokenObjectErrors.h"
#include "token/TokenOperations.h"

namespace quorvex {
namespace {

constexpr std::string_view kUnsentKeysQuestion =
    "На ключевом носителе %s остались ключи запросов, которые не были переданы в систему заявок:\n%s\n"
    "Удалить их?";
constexpr std::string_view kPinPromptUnsentKeys =
    "Введите ПИН-код ключевого носителя, чтобы удалить ключи неотправленных запросов";
constexpr std::string_view kUnsentKeysRemovedMessage = "Ключи неотправленных запросов удалены: %s.";
constexpr std::string_view kUnsentKeysLeftMessage = "Не удалось удалить ключи контейнера «%s»: %s";

// Builds one indented line per record with the container name, the request number when known and
// the time of its last step; the trailing newline is removed so the list ends flush inside the
// question.
std::string listing(const std::vector<EnrollmentRecord>& records) {
    std::string text;
    for (const auto& r : records) {
        text += "  контейнер «" + r.container.value_or("") + "»";
        if (r.requestNumber) text += ", заявка " + *r.requestNumber;
        text += ", " + r.lastStep().time + "\n";
    }
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace

KeysRemoval offerUnsentKeysRemoval(Interaction& ui, const ConnectorList& connectors, const tokenInfo& token,
                                   EnrollmentJournal& journal) {
    const auto records = journal.unsentKeyPairs(token.serialNumber);
    if (records.empty()) return KeysRemoval::NothingToRemove;
    if (!questionBox(ui, formatMessage(kUnsentKeysQuestion, {token.displayName, listing(records)})))
        return KeysRemoval::Declined;
    auto connector = findConnector(connectors, token.family);
    // Without a connector for the token's family nothing can be removed, so the user is asked to
    // insert the token.
    if (!connector) {
        warningBox(ui, "Вставьте ключевой носитель");
        return KeysRemoval::Failed;
    }

    // One login for all of them; each removal then finds the user logged in.
    TokenSession login(*connector, token.slot);
    // An open session asks for the PIN; a session that did not open passes on its opening status
    // as the failure.
    Status ready = login.isOpen() ? login.login(ui, kPinPromptUnsentKeys) : login.opened();
    if (!ready) {
        // Cancelling the PIN prompt counts as declining, not failing. Any other login failure is
        // reported against the first listed container.
        if (ready.error() == pkcs11Error(CKR_CANCEL)) return KeysRemoval::Declined;
        errorBox(ui, formatMessage(kUnsentKeysLeftMessage, {records.front().container.value_or(""),
                                                            tokenFailureText(ready.error())}));
        return KeysRemoval::Failed;
    }
    std::string failures;
    int removed = 0;
    for (const auto& record : records) {
        GeneratedKeyPair keys;
        keys.family = token.family;
        keys.slot = token.slot;
        keys.tokenSerial = token.serialNumber;
        keys.container = *record.container;
        // A failed pair does not stop the loop: its message is collected and the rest are still
        // tried, so one box names every container left.
        if (Status gone = destroyGeneratedKeyPair(ui, *connector, keys); !gone) {
            if (!failures.empty()) failures += "\n";
            failures += formatMessage(kUnsentKeysLeftMessage,
                                      {keys.container, tokenFailureText(gone.error(), keys.container)});
            continue;
        }
        ++removed;
        JournalEvent event;
        event.step = EnrollmentStep::KeysRemoved;
        // The journal only remembers: a removal it cannot record is still done.
        static_cast<void>(journal.append(record.id, event));
    }
    // Any failure decides the result: it is Failed even when some pairs were removed, and no count
    // is shown.
    if (!failures.empty()) {
        errorBox(ui, failures);
        return KeysRemoval::Failed;
    }
    // Reaching here means no pair failed, so removed equals the number of listed records.
    infoBox(ui, formatMessage(kUnsentKeysRemovedMessage, {std::to_string(removed)}));
    return KeysRemoval::Removed;
}

}  // namespace quorvex
