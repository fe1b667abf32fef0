/*
 * Keeps markers as records in the state directory, at file names derived from the marker by
 * StateDir::keyFor. The same store holds one-time SMS codes and the step that turns a submitted
 * request into an issued certificate. create assigns or checks the marker under the state lock and
 * stamps its first state. load, smsCode and checkSmsCode reject a record whose stored marker
 * differs from the one asked for. issueIfDue opens the issuing CA lazily into the mutable ca_,
 * parses the stored request and signs it for the validity that validityFor derives from the
 * description.
 */
#include "Markers.h"

#include <cstdio>

namespace quorvex::reqsys {

// The description is taken by value because the marker and the st. keys are set on this copy
// before it is written.
std::optional<std::string> MarkerStore::create(Record description, std::string* error) const {
    std::string marker = description.value("marker");
    // An empty marker field means a random marker is made. A given marker is accepted only if no
    // file exists for it yet.
    bool fixed = !marker.empty();
    // The existence check and the write happen in one locked section, so two creators of the same
    // fixed marker cannot both succeed.
    return state_.locked([&]() -> std::optional<std::string> {
        if (!fixed) {
            // 128 random bits, grouped for reading aloud over the phone.
            std::string hex = randomHex(16);
            // Takes four 8-character pieces at offsets 0, 8, 16 and 24 and joins them with dashes.
            marker =
                hex.substr(0, 8) + "-" + hex.substr(8, 8) + "-" + hex.substr(16, 8) + "-" + hex.substr(24, 8);
        } else if (state_.readFile(fileFor(marker))) {
            if (error) *error = "the marker " + marker + " already exists";
            return std::nullopt;
        }
        description.set("marker", marker);
        description.set("st.state", marker_state::kNew);
        description.set("st.created", std::to_string(std::time(nullptr)));
        if (!state_.writeRecord(fileFor(marker), description)) {
            if (error) *error = "cannot write the marker into " + state_.root();
            return std::nullopt;
        }
        return marker;
    });
}

std::optional<Record> MarkerStore::load(const std::string& marker) const {
    if (marker.empty()) return std::nullopt;
    // A missing or unreadable file gives nullopt, the same as an empty marker.
    auto record = state_.readRecord(fileFor(marker));
    // The file name is a digest; the record must name the same marker.
    if (!record || record->value("marker") != marker) return std::nullopt;
    return record;
}

bool MarkerStore::save(const Record& record) const {
    return state_.writeRecord(fileFor(record.value("marker")), record);
}

std::string MarkerStore::newSmsCode(const std::string& marker) const {
    std::string code = randomDigits(6);
    Record r;
    r.set("marker", marker);
    r.set("code", code);
    r.set("time", std::to_string(std::time(nullptr)));
    state_.writeRecord("sms/" + StateDir::keyFor(marker), r);
    // Also appends the marker and code to sms.log, one tab-separated line per code issued.
    state_.appendLine("sms.log", escapeValue(marker) + "\t" + code);
    return code;
}

std::optional<std::string> MarkerStore::smsCode(const std::string& marker) const {
    auto r = state_.readRecord("sms/" + StateDir::keyFor(marker));
    if (!r || r->value("marker") != marker) return std::nullopt;
    return r->get("code");
}

bool MarkerStore::checkSmsCode(const std::string& marker, const std::string& code) const {
    std::string file = "sms/" + StateDir::keyFor(marker);
    auto r = state_.readRecord(file);
    // A record without a code never matches, even if the caller passes an empty code.
    if (!r || r->value("marker") != marker || !r->has("code")) return false;
    if (r->value("code") == code) return true;
    // Counts this miss. With kSmsAttempts at 5, the fifth wrong code in a row removes the file, so
    // every later check fails until newSmsCode writes a fresh code. A correct code does not reset
    // the count.
    long long failures = r->number("failures") + 1;
    if (failures >= kSmsAttempts) {
        state_.removeFile(file);
    } else {
        r->set("failures", std::to_string(failures));
        state_.writeRecord(file, *r);
    }
    return false;
}

void MarkerStore::forgetSmsCode(const std::string& marker) const {
    state_.removeFile("sms/" + StateDir::keyFor(marker));
}

bool MarkerStore::issueIfDue(Record& record, bool force, std::string* error) const {
    // Only a submitted record is issued. Without force it also needs auto_issue and an elapsed
    // delay. Example: submitted at 1000 with issue_delay 600, it is due from 1600 on.
    if (record.value("st.state") != marker_state::kSubmitted) return false;
    std::time_t now = std::time(nullptr);
    if (!force) {
        if (!record.flag("auto_issue")) return false;
        if (now < record.number("st.submitted") + record.number("issue_delay")) return false;
    }
    // ca_ is mutable so this const method can open the CA once and reuse it. A failed open leaves
    // it empty, and the next call tries again.
    if (!ca_) {
        ca_ = IssuingCa::open(state_, error);
        if (!ca_) return false;
    }
    std::string der;
    {
        // The parsed request lives only inside this block and is released right after signing.
        auto req = parseRequest(record.value("st.request_der"));
        if (!req) {
            if (error) *error = "the stored request does not parse";
            return false;
        }
        der = ca_->issue(req.get(), validityFor(record, now), error);
    }
    // An empty DER means issue failed and has already filled error. The record is left untouched.
    if (der.empty()) return false;
    record.set("st.certificate", der);
    record.set("st.issued", std::to_string(now));
    record.set("st.state", marker_state::kIssued);
    return true;
}

std::optional<std::time_t> parseRequestSystemDate(const std::string& text) {
    int y, mo, d, h, mi, s, zh = 0, zm = 0;
    char sign = '+';
    // n counts converted fields, and %c takes the character after the seconds. Example:
    // "2024-03-01 09:05:00+03:00" gives n 9, sign '+', zh 3 and zm 0. Without a zone, n is 6.
    int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c%d:%d", &y, &mo, &d, &h, &mi, &s, &sign, &zh, &zm);
    // A seconds value of 60 is allowed for a leap second. The day is checked only against 31, not
    // against the month.
    if (n < 6 || y < 1970 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC; the zone offset is removed afterwards.
    std::time_t t = timegm(&tm);
    // Example: +03:00 gives 10800, so 09:05:00+03:00 becomes 06:05:00 UTC. With fewer than 8
    // fields, or a character other than + or -, the offset is 0.
    long offset =
        (n >= 8 && (sign == '+' || sign == '-')) ? (zh * 3600L + zm * 60L) * (sign == '-' ? -1 : 1) : 0;
    return t - offset;
}

IssuingCa::Validity validityFor(const Record& d, std::time_t now) {
    // notBefore starts one minute before now. A start date can only move it later, never earlier.
    IssuingCa::Validity v{now - 60, 0};
    if (auto start = parseRequestSystemDate(d.value("certStartDate")); start && *start > v.notBefore)
        v.notBefore = *start;
    std::string period = d.value("certPeriod");
    long amount = 0;
    char unit[32] = "";
    // A period is used when its number reads and lies from 1 to 1199. Any unit other than years or
    // days, including no unit, counts as 30-day months. Example: "1 Years" gives 365 days and "12"
    // gives 360.
    if (!period.empty() && std::sscanf(period.c_str(), "%ld %31s", &amount, unit) >= 1 && amount > 0 &&
        amount < 1200) {
        std::string u = unit;
        long days = (u == "Years" || u == "years") ? amount * 365
                    : (u == "Days" || u == "days") ? amount
                                                   : amount * 30;
        v.notAfter = v.notBefore + days * 86400L;
    } else if (auto end = parseRequestSystemDate(d.value("certExpirationDate")); end && *end > v.notBefore) {
        v.notAfter = *end;
    } else {
        v.notAfter = v.notBefore + 365 * 86400L;
    }
    return v;
}

}  // namespace quorvex::reqsys
