#pragma once
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/Certificate.h"
#include "journal/EnrollmentJournal.h"
#include "token/TokenCertificates.h"

namespace quorvex {

// A token as the inventory names it.
struct TokenIdentity {
    std::string model;
    std::string serial;
};

// The certificates read from one inserted token.
struct InsertedTokenCertificates {
    TokenIdentity token;
    std::vector<TokenCertificate> certificates;
};

// What the journal recorded of a certificate written onto a token.
struct JournalCertificate {
    std::string thumbprint;  // 40 upper-case hexadecimal digits
    std::optional<std::string> owner;
    std::optional<std::string> issuer;  // the issuer's common name
    std::optional<std::string> serial;  // hexadecimal
    std::optional<std::time_t> notBefore, notAfter;
    TokenIdentity token;
    std::optional<std::string> container;
};

// The certificates of finished enrollments that name their certificate.
std::vector<JournalCertificate> journalCertificates(const std::vector<EnrollmentRecord>& records);

// One certificate of the listing, from a token, the journal or both.
struct InventoryEntry {
    std::string thumbprint;
    std::string owner;  // the subject's common name
    std::optional<std::string>
        issuer;  // the issuer's common name; unknown for entries an older journal recorded
    std::optional<std::string> serial;
    std::optional<std::time_t> notBefore, notAfter;
    TokenIdentity token;
    std::optional<std::string> container;
    std::optional<bool> keyPairPresent;  // unknown unless the token was read
    bool onToken = false;
    bool inJournal = false;
    // The token it belongs to was read (for a journal-only entry: the
    // certificate is no longer on it).
    bool tokenInserted = false;
    std::shared_ptr<const Certificate> certificate;  // when read from a token
};

// Merges by thumbprint: a certificate on a token and in the journal is one
// entry with the token's data. Ordered by end date, the soonest first, those
// without one last.
std::vector<InventoryEntry> mergeInventory(const std::vector<InsertedTokenCertificates>& tokens,
                                           const std::vector<JournalCertificate>& journal);

// A certificate's end of validity.
std::optional<std::time_t> certificateEnd(const Certificate& certificate);

// Of the certificates on one token, the one that ends last; null when none
// can be read.
std::shared_ptr<const Certificate> latestEnding(const std::vector<TokenCertificate>& certificates);

// Whole days from today to the end date's day, both in local time: the day a
// certificate ends it has 0 days left, the day after -1.
int daysLeft(std::time_t notAfter, std::time_t now);
// The end is reached.
inline bool hasExpired(std::time_t notAfter, std::time_t now) {
    return now >= notAfter;
}
// Ends within `days` days or has ended.
bool endsWithin(const InventoryEntry& entry, int days, std::time_t now);

// "ДД.ММ.ГГГГ" in local time; "2026-12-13T09:05:00Z" for scripts.
std::string localDate(std::time_t time);
std::string utcTimestamp(std::time_t time);

// The token is the one named by its serial number or by its model and serial
// number as the device list shows them (case ignored).
bool tokenMatches(const TokenIdentity& token, std::string_view wanted);

// "Сертификат действителен до ДД.ММ.ГГГГ (осталось N дн.)", or once the end is
// reached "Срок действия сертификата истек ДД.ММ.ГГГГ".
std::string validityText(std::time_t notAfter, std::time_t now);

// Where an entry was seen: "token", "journal" or "both".
std::string_view seenWhere(const InventoryEntry& entry);

}  // namespace quorvex

namespace quorvex {

// A token whose certificates could not be read, and why.
struct UnreadToken {
    TokenIdentity token;
    ErrorCode error;
};

struct Inventory {
    std::vector<InventoryEntry> entries;
    std::vector<UnreadToken> unread;
};

// The certificates on the tokens of `connectors` merged with those the
// journal recorded as written.
Inventory readInventory(const ConnectorList& connectors, const std::vector<EnrollmentRecord>& records);

// "Сертификаты на ключевом носителе Rutoken ECP 0169552957 не прочитаны: <reason>".
std::string unreadTokenText(const UnreadToken& unread);

}  // namespace quorvex
