#pragma once
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Record.h"
#include "StateDir.h"

namespace quorvex::reqsys {

// An injected fault for one endpoint, kept in faults/<endpoint> so the admin
// verb can set it while the server runs.
struct Fault {
    std::optional<int> status;        // answer with this status instead of serving
    std::optional<std::string> body;  // answer with this body (status 200 unless given)
    std::vector<std::pair<std::string, std::string>> headers;  // added to the answer
    int delayMs = 0;                                           // before anything else
    bool drop = false;                                         // close the connection without an answer
    std::set<std::string> omit;                                // elements left out of the served document
    std::optional<size_t> truncate;                            // cut the served body to this many bytes
    std::optional<long long> times;                            // applies this many more times, then is gone
    long long skip = 0;                                        // requests served normally before it applies

    bool replacesAnswer() const { return status.has_value() || body.has_value(); }
    Record toRecord() const;
    static std::optional<Fault> fromRecord(const Record& r, std::string* error);
};

// Endpoint keys: "/a/get_subject", ..., "/login/certificate" for the path with
// the login identifier.
const std::vector<std::string>& knownEndpoints();
bool isKnownEndpoint(const std::string& endpoint);

class FaultStore {
public:
    explicit FaultStore(const StateDir& state) : state_(state) {}

    bool set(const std::string& endpoint, const Fault& fault) const;
    bool clear(const std::string& endpoint) const;
    void clearAll() const;
    // The fault to apply to this request, counting it against skip and times.
    std::optional<Fault> take(const std::string& endpoint) const;

private:
    static std::string fileFor(const std::string& endpoint);
    const StateDir& state_;
};

}  // namespace quorvex::reqsys
