#pragma once
#include <ctime>
#include <optional>
#include <string>

#include "Pki.h"
#include "Record.h"
#include "StateDir.h"

namespace quorvex::reqsys {

// The life of a marker: created -> request submitted -> certificate issued
// -> (receipt confirmed) -> retired. The record holds the description (element
// names as keys), the marker's settings and, under "st." keys, its progress.
namespace marker_state {
inline constexpr const char* kNew = "new";
inline constexpr const char* kSubmitted = "submitted";
inline constexpr const char* kIssued = "issued";
inline constexpr const char* kRetired = "retired";
}  // namespace marker_state

class MarkerStore {
public:
    explicit MarkerStore(const StateDir& state) : state_(state) {}

    // Stores a new marker from a normalised description; returns the marker,
    // or nullopt with a reason (a fixed marker that already exists).
    std::optional<std::string> create(Record description, std::string* error) const;

    std::optional<Record> load(const std::string& marker) const;
    bool save(const Record& record) const;

    // The latest SMS code, written for tests and the demo to read.
    std::string newSmsCode(const std::string& marker) const;
    std::optional<std::string> smsCode(const std::string& marker) const;
    // Compares a code with the latest one. Call under the state lock: after
    // kSmsAttempts wrong codes the code is void and a new one must be asked for.
    bool checkSmsCode(const std::string& marker, const std::string& code) const;
    static constexpr int kSmsAttempts = 5;
    void forgetSmsCode(const std::string& marker) const;

    // Issues the certificate of a submitted request when it is due (automatic
    // issue after its delay) or when `force` is set. Call under the state
    // lock; returns true when the record changed. The CA opens on first need.
    bool issueIfDue(Record& record, bool force, std::string* error) const;

    const StateDir& state() const { return state_; }

private:
    static std::string fileFor(const std::string& marker) { return "markers/" + StateDir::keyFor(marker); }
    const StateDir& state_;
    mutable std::optional<IssuingCa> ca_;
};

// The validity the description asks for: the start date (or now), then the
// period ("12", "12 Months", "1 Years", "30 Days") or the expiration date,
// else one year.
IssuingCa::Validity validityFor(const Record& description, std::time_t now);

// Parses "2024-03-01 09:05:00+03:00"; nullopt when it does not read.
std::optional<std::time_t> parseRequestSystemDate(const std::string& text);

}  // namespace quorvex::reqsys
