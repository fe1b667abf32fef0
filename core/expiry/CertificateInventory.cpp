/*
 * Builds the certificate listing from two sources: certificates read off inserted tokens and those
 * the enrollment journal records as written. readInventory reads each token through its family's
 * connector and journalCertificates converts the records. mergeInventory then joins both by
 * thumbprint and orders the result by end date. The remaining functions give days left, expiry
 * tests, and the dates and texts shown for an entry.
 */
#include "expiry/CertificateInventory.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <algorithm>
#include <map>

#include "crypto/Thumbprint.h"
#include "token/TokenObjectErrors.h"
#include "token/TokenOperations.h"

namespace quorvex {
namespace {

// The time goes to a broken-down UTC time and back through timegm, so the local zone plays no
// part. A null or unparsable time gives nothing.
std::optional<std::time_t> timeOf(const ASN1_TIME* time) {
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return std::nullopt;
    return timegm(&tm);
}

std::optional<std::string> nameEntry(const X509_NAME* name, int nid) {
    if (!name) return std::nullopt;
    // When a name holds several entries with this NID, only the first is used.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return std::nullopt;
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates the buffer, which is freed once the text is copied.
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

// The common name, else the organisation: what a person calls the holder or the CA.
std::optional<std::string> displayName(const X509_NAME* name) {
    if (auto cn = nameEntry(name, NID_commonName)) return cn;
    return nameEntry(name, NID_organizationName);
}

std::optional<std::string> serialHex(const ASN1_INTEGER* serial) {
    BIGNUM* number = ASN1_INTEGER_to_BN(serial, nullptr);
    if (!number) return std::nullopt;
    // Upper-case hexadecimal digits as BN_bn2hex writes them. The temporary BIGNUM is freed before
    // the text is checked.
    char* hex = BN_bn2hex(number);
    BN_free(number);
    if (!hex) return std::nullopt;
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

InventoryEntry entryOf(const Certificate& certificate, const TokenIdentity& token,
                       const TokenCertificate& object) {
    InventoryEntry entry;
    X509* x509 = certificate.x509();
    entry.thumbprint = thumbprintHex(thumbprintOfDer(certificate.der()));
    // A subject with neither CN nor O leaves the owner as an empty string.
    entry.owner = displayName(X509_get_subject_name(x509)).value_or("");
    entry.issuer = displayName(X509_get_issuer_name(x509));
    entry.serial = serialHex(X509_get0_serialNumber(x509));
    entry.notBefore = timeOf(X509_get0_notBefore(x509));
    entry.notAfter = timeOf(X509_get0_notAfter(x509));
    entry.token = token;
    // An empty object id leaves the container unset rather than empty.
    if (!object.id.empty()) entry.container = object.id;
    entry.keyPairPresent = object.keyPairPresent;
    // Entries built here always come from a token that was just read, so both flags are set.
    entry.onToken = true;
    entry.tokenInserted = true;
    return entry;
}

}  // namespace

std::optional<std::time_t> certificateEnd(const Certificate& certificate) {
    return timeOf(X509_get0_notAfter(certificate.x509()));
}

std::vector<JournalCertificate> journalCertificates(const std::vector<EnrollmentRecord>& records) {
    std::vector<JournalCertificate> recorded;
    for (const auto& record : records) {
        // Only records whose certificate was written and whose thumbprint parses are kept; the
        // rest are dropped without notice.
        if (!record.certificateWritten() || !record.certificateThumbprint) continue;
        auto thumbprint = parseThumbprintHex(*record.certificateThumbprint);
        if (!thumbprint) continue;
        JournalCertificate certificate;
        // Formatting through thumbprintHex gives the same text as the token entries, which
        // mergeInventory's exact-string lookup needs.
        certificate.thumbprint = thumbprintHex(*thumbprint);
        certificate.owner = record.certificateCommonName;
        certificate.issuer = record.certificateIssuerCommonName;
        certificate.serial = record.certificateSerial;
        const auto seconds = [](const std::optional<std::string>& text) -> std::optional<std::time_t> {
            auto time = text ? parseJournalTime(*text) : std::nullopt;
            if (!time) return std::nullopt;
            // The tick count of the parsed time point is taken as the time_t value. A missing or
            // unparsable date leaves the field unset.
            return static_cast<std::time_t>(time->time_since_epoch().count());
        };
        certificate.notBefore = seconds(record.certificateNotBefore);
        certificate.notAfter = seconds(record.certificateNotAfter);
        certificate.token = {record.tokenModel.value_or(""), record.tokenSerial.value_or("")};
        certificate.container = record.container;
        recorded.push_back(std::move(certificate));
    }
    return recorded;
}

std::vector<InventoryEntry> mergeInventory(const std::vector<InsertedTokenCertificates>& tokens,
                                           const std::vector<JournalCertificate>& journal) {
    std::vector<InventoryEntry> entries;
    std::map<std::string, std::size_t> byThumbprint;
    for (const auto& token : tokens) {
        for (const auto& object : token.certificates) {
            auto certificate = Certificate::fromDer(object.der);
            if (!certificate) continue;  // not a certificate we can read: nothing to tell about it
            InventoryEntry entry = entryOf(*certificate, token.token, object);
            // A copy on a second token (or twice on one) is the same certificate.
            if (byThumbprint.count(entry.thumbprint)) continue;
            // Only the first copy reaches this point and keeps the parsed certificate.
            entry.certificate = std::move(certificate);
            byThumbprint[entry.thumbprint] = entries.size();
            entries.push_back(std::move(entry));
        }
    }
    for (const auto& recorded : journal) {
        // A record of a certificate already seen keeps the existing entry's data and only marks it
        // as journaled. This also holds when the earlier entry came from a previous journal record
        // with the same thumbprint.
        if (auto it = byThumbprint.find(recorded.thumbprint); it != byThumbprint.end()) {
            entries[it->second].inJournal = true;
            continue;
        }
        InventoryEntry entry;
        entry.thumbprint = recorded.thumbprint;
        entry.owner = recorded.owner.value_or("");
        entry.issuer = recorded.issuer;
        entry.serial = recorded.serial;
        entry.notBefore = recorded.notBefore;
        entry.notAfter = recorded.notAfter;
        entry.token = recorded.token;
        entry.container = recorded.container;
        entry.inJournal = true;
        // A journal-only entry whose token serial matches a read token means that token was read
        // without this certificate. An empty serial never matches.
        entry.tokenInserted = std::any_of(tokens.begin(), tokens.end(), [&](const auto& token) {
            return !token.token.serial.empty() && token.token.serial == recorded.token.serial;
        });
        byThumbprint[entry.thumbprint] = entries.size();
        entries.push_back(std::move(entry));
    }
    // Entries with an end date come first, soonest first, and entries without one keep their
    // insertion order at the end. For example, ends on day 5, none and day 3 become 3, 5, none.
    std::stable_sort(entries.begin(), entries.end(), [](const InventoryEntry& a, const InventoryEntry& b) {
        if (!a.notAfter || !b.notAfter) return a.notAfter.has_value() && !b.notAfter;
        return *a.notAfter < *b.notAfter;
    });
    return entries;
}

std::shared_ptr<const Certificate> latestEnding(const std::vector<TokenCertificate>& certificates) {
    std::shared_ptr<const Certificate> latest;
    std::time_t latestEnd = 0;
    for (const auto& object : certificates) {
        auto certificate = Certificate::fromDer(object.der);
        const auto end = certificate ? timeOf(X509_get0_notAfter(certificate->x509())) : std::nullopt;
        // Unreadable certificates and those without an end are skipped. The first readable one is
        // taken whatever its end, and a tie keeps the earlier one.
        if (!end || (latest && *end <= latestEnd)) continue;
        latest = std::move(certificate);
        latestEnd = *end;
    }
    return latest;
}

int daysLeft(std::time_t notAfter, std::time_t now) {
    // Count calendar days at noon, so a change of daylight saving time in
    // between cannot take or add one.
    const auto noon = [](std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        local.tm_hour = 12;
        local.tm_min = local.tm_sec = 0;
        local.tm_isdst = -1;
        return std::mktime(&local);
    };
    const double seconds = std::difftime(noon(notAfter), noon(now));
    // Rounds to the nearest whole day, away from zero. Noons two days apart across a DST change
    // differ by 169200 s, and (169200+43200)/86400 = 2.46 gives 2. One day back gives
    // (-86400-43200)/86400 = -1.5, which truncates to -1.
    return static_cast<int>(seconds >= 0 ? (seconds + 43200) / 86400 : (seconds - 43200) / 86400);
}

bool endsWithin(const InventoryEntry& entry, int days, std::time_t now) {
    // An entry without an end date never counts. An ended certificate counts even when `days` is
    // below its daysLeft, e.g. one that ended earlier today (daysLeft 0) with days = -1.
    return entry.notAfter && (hasExpired(*entry.notAfter, now) || daysLeft(*entry.notAfter, now) <= days);
}

std::string localDate(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    char text[16];
    // "DD.MM.YYYY" needs 11 bytes with the terminator, within the 16 given.
    std::strftime(text, sizeof text, "%d.%m.%Y", &local);
    return text;
}

std::string utcTimestamp(std::time_t time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool tokenMatches(const TokenIdentity& token, std::string_view wanted) {
    const std::string name = upperCase(wanted);
    // An empty name never matches. Otherwise both sides go through upperCase and are compared
    // against the serial alone or against model and serial joined by one space.
    return !name.empty() &&
           (upperCase(token.serial) == name || upperCase(token.model + " " + token.serial) == name);
}

std::string validityText(std::time_t notAfter, std::time_t now) {
    // hasExpired decides, so on the end day, before the end moment, the text still says valid with
    // 0 days left.
    if (hasExpired(notAfter, now)) return "Срок действия сертификата истек " + localDate(notAfter);
    return "Сертификат действителен до " + localDate(notAfter) + " (осталось " +
           std::to_string(daysLeft(notAfter, now)) + " дн.)";
}

std::string_view seenWhere(const InventoryEntry& entry) {
    if (entry.onToken && entry.inJournal) return "both";
    // A journal-only entry has onToken false and reads "journal".
    return entry.onToken ? "token" : "journal";
}

}  // namespace quorvex

namespace quorvex {

Inventory readInventory(const ConnectorList& connectors, const std::vector<EnrollmentRecord>& records) {
    Inventory inventory;
    std::vector<InsertedTokenCertificates> tokens;
    for (const auto& token : enumerateTokens(connectors)) {
        auto connector = findConnector(connectors, token->family);
        // A token whose family has no connector is skipped and is not listed as unread either.
        if (!connector) continue;
        TokenIdentity identity{token->model, token->serialNumber};
        auto certificates = readTokenCertificates(*connector, token->slot);
        if (!certificates) {
            // A read failure records the token with its error and moves on, so one failing token
            // does not hide the others.
            inventory.unread.push_back({identity, certificates.error()});
            continue;
        }
        tokens.push_back({identity, std::move(*certificates)});
    }
    inventory.entries = mergeInventory(tokens, journalCertificates(records));
    return inventory;
}

std::string unreadTokenText(const UnreadToken& unread) {
    return "Сертификаты на ключевом носителе " + unread.token.model + " " + unread.token.serial +
           " не прочитаны: " + tokenFailureText(unread.error);
}

}  // namespace quorvex
