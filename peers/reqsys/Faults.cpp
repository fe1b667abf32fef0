/*
 * Holds per-endpoint faults for the server to inject, each stored as its own record file under
 * faults/ in the state directory, so the admin verb and the running server communicate through
 * files. Fault converts to and from a Record, with range checks on the way in. FaultStore writes,
 * removes and consumes these records inside the state directory's lock. take runs once per
 * request, counting skip down first and then times, and rewrites or deletes the file so the next
 * request sees the new counters.
 */
#include "Faults.h"

#include <algorithm>

namespace quorvex::reqsys {

const std::vector<std::string>& knownEndpoints() {
    static const std::vector<std::string> endpoints = {
        "/a/get_version",         "/a/get_subject",
        "/a/get_pincode",         "/a/set_request",
        "/a/check-autoenroll",    "/a/get_certificate",
        "/a/set_certificate",     "/a/cert_verify",
        "/a/get_document_hash",   "/a/set_document_sign",
        "/a/kill_marker",         "/login/request",
        "/login/certificate",     "/login/ComputeHashForSignature",
        "/login/VerifySignature", "/login/Users",
        "/login/Authorize",
    };
    return endpoints;
}

// Linear search over the fixed list; set and clear refuse any endpoint not on it.
bool isKnownEndpoint(const std::string& endpoint) {
    const auto& all = knownEndpoints();
    return std::find(all.begin(), all.end(), endpoint) != all.end();
}

// Writes only settings that differ from their defaults, with headers and omit as repeated entries;
// a zero delay or skip is left out, and fromRecord turns it back into the same default.
Record Fault::toRecord() const {
    Record r;
    if (status) r.set("status", std::to_string(*status));
    if (body) r.set("body", *body);
    for (const auto& [name, value] : headers) r.add("header", name + ": " + value);
    if (delayMs) r.set("delay_ms", std::to_string(delayMs));
    if (drop) r.set("drop", "1");
    for (const auto& o : omit) r.add("omit", o);
    if (truncate) r.set("truncate", std::to_string(*truncate));
    if (times) r.set("times", std::to_string(*times));
    if (skip) r.set("skip", std::to_string(skip));
    return r;
}

// Walks the entries in record order, so repeated header and omit entries all apply. Each number is
// read with a default of -1, which falls outside every accepted range and so fails its check.
std::optional<Fault> Fault::fromRecord(const Record& r, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Fault> {
        if (error) *error = why;
        return std::nullopt;
    };
    Fault f;
    for (const auto& [key, value] : r.entries) {
        if (key == "status") {
            long long s = r.number("status", -1);
            if (s < 100 || s > 599) return fail("status is a number from 100 to 599");
            f.status = static_cast<int>(s);
        } else if (key == "body") {
            f.body = value;
        } else if (key == "header") {
            size_t colon = value.find(':');
            // The name must be non-empty, and only leading spaces of the value are removed: "X-A:
            // b" gives the name "X-A" and the value "b".
            if (colon == std::string::npos || colon == 0) return fail("a header is written \"Name: value\"");
            std::string name = value.substr(0, colon);
            std::string v = value.substr(colon + 1);
            while (!v.empty() && v.front() == ' ') v.erase(0, 1);
            for (char c : name + v)
                if (c == '\r' || c == '\n') return fail("a header cannot hold a line break");
            f.headers.emplace_back(name, v);
        } else if (key == "delay_ms") {
            long long d = r.number("delay_ms", -1);
            if (d < 0 || d > 600000) return fail("delay_ms is 0 to 600000");
            f.delayMs = static_cast<int>(d);
        } else if (key == "drop") {
            f.drop = r.flag("drop");
        } else if (key == "omit") {
            f.omit.insert(value);
        } else if (key == "truncate") {
            long long t = r.number("truncate", -1);
            if (t < 0) return fail("truncate is a byte count");
            f.truncate = static_cast<size_t>(t);
        } else if (key == "times") {
            long long t = r.number("times", -1);
            if (t < 1) return fail("times is 1 or more");
            f.times = t;
        } else if (key == "skip") {
            long long s = r.number("skip", -1);
            if (s < 0) return fail("skip is 0 or more");
            f.skip = s;
        } else {
            return fail("unknown fault setting " + key);
        }
    }
    return f;
}

// Slashes become underscores: "/a/get_subject" is stored as faults/_a_get_subject.
std::string FaultStore::fileFor(const std::string& endpoint) {
    std::string name = endpoint;
    std::replace(name.begin(), name.end(), '/', '_');
    return "faults/" + name;
}

bool FaultStore::set(const std::string& endpoint, const Fault& fault) const {
    if (!isKnownEndpoint(endpoint)) return false;
    return state_.locked([&] { return state_.writeRecord(fileFor(endpoint), fault.toRecord()); });
}

bool FaultStore::clear(const std::string& endpoint) const {
    if (!isKnownEndpoint(endpoint)) return false;
    return state_.locked([&] { return state_.removeFile(fileFor(endpoint)); });
}

void FaultStore::clearAll() const {
    state_.locked([&] {
        // Removes the file of every listed endpoint and ignores each removal result.
        for (const auto& e : knownEndpoints()) state_.removeFile(fileFor(e));
        return 0;
    });
}

// Reading, counting and rewriting happen under one lock, so two requests cannot consume the same
// count. Example with skip 1 and times 2: the first request writes skip 0 and gets nothing; the
// second writes times 1 and gets the fault; the third removes the file and gets it. An unreadable
// or invalid record counts as no fault and stays in place.
std::optional<Fault> FaultStore::take(const std::string& endpoint) const {
    std::string file = fileFor(endpoint);
    return state_.locked([&]() -> std::optional<Fault> {
        auto record = state_.readRecord(file);
        if (!record) return std::nullopt;
        auto fault = Fault::fromRecord(*record, nullptr);
        if (!fault) return std::nullopt;
        if (fault->skip > 0) {
            --fault->skip;
            state_.writeRecord(file, fault->toRecord());
            return std::nullopt;
        }
        if (fault->times) {
            if (--*fault->times <= 0) {
                state_.removeFile(file);
            } else {
                state_.writeRecord(file, fault->toRecord());
            }
            // Adds back the count just taken, so the returned fault shows the times value that was
            // in force before this request.
            ++*fault->times;  // the caller sees the fault as it applied
        }
        return fault;
    });
}

}  // namespace quorvex::reqsys
