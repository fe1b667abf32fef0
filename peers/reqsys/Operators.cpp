/*
 * Stores operator accounts and login tokens as records in the state directory. Accounts live under
 * operators/ at their thumbprint, and every method that builds that path first requires 40
 * uppercase hexadecimal digits. Tokens live under tokens/ at a name from StateDir::keyFor and
 * record the thumbprint, user and issue time. Writes and removals run under the state lock; reads
 * do not.
 */
#include "Operators.h"

#include <algorithm>
#include <ctime>

namespace quorvex::reqsys {

// Only 0-9 and uppercase A-F pass, so a lowercase thumbprint is refused by save, find and remove
// alike.
bool OperatorStore::isThumbprint(const std::string& text) {
    return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

bool OperatorStore::save(const OperatorAccount& a) const {
    if (!isThumbprint(a.thumbprint)) return false;
    Record r;
    r.set("thumbprint", a.thumbprint);
    r.set("certificate", a.certificatePem);
    r.set("agentMode", a.agentMode ? "1" : "0");
    r.set("clientAllowed", a.clientAllowed ? "1" : "0");
    if (!a.license.empty()) r.set("license", a.license);
    // Users are stored as repeated user.id and user.name entries in the same order, which find
    // pairs back up by position.
    for (const auto& [id, name] : a.users) {
        r.add("user.id", id);
        r.add("user.name", name);
    }
    return state_.locked([&] { return state_.writeRecord("operators/" + a.thumbprint, r); });
}

std::optional<OperatorAccount> OperatorStore::find(const std::string& thumbprint) const {
    // The thumbprint comes from the network: only 40 hexadecimal digits name a file.
    if (!isThumbprint(thumbprint)) return std::nullopt;
    auto r = state_.readRecord("operators/" + thumbprint);
    if (!r) return std::nullopt;
    OperatorAccount a;
    a.thumbprint = thumbprint;
    a.certificatePem = r->value("certificate");
    a.agentMode = r->flag("agentMode");
    a.clientAllowed = r->flag("clientAllowed");
    a.license = r->value("license");
    auto ids = r->all("user.id");
    auto names = r->all("user.name");
    for (size_t i = 0; i < ids.size(); ++i)
        a.users.emplace_back(ids[i], i < names.size() ? names[i] : ids[i]);
    return a;
}

bool OperatorStore::remove(const std::string& thumbprint) const {
    if (!isThumbprint(thumbprint)) return false;
    return state_.locked([&] { return state_.removeFile("operators/" + thumbprint); });
}

std::string OperatorStore::issueToken(const std::string& thumbprint, const std::string& userId) const {
    std::string hex = randomHex(16);
    // The token is lowercased and grouped 8-4-4-4-12, 36 characters in all.
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string token = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                        hex.substr(16, 4) + "-" + hex.substr(20, 12);
    Record r;
    r.set("token", token);
    r.set("thumbprint", thumbprint);
    r.set("user", userId);
    r.set("issued", std::to_string(std::time(nullptr)));
    state_.locked([&] { return state_.writeRecord("tokens/" + StateDir::keyFor(token), r); });
    return token;
}

std::optional<AuthToken> OperatorStore::token(const std::string& token) const {
    if (token.empty()) return std::nullopt;
    auto r = state_.readRecord("tokens/" + StateDir::keyFor(token));
    // The file name is only derived from the token, so the stored token must equal the one
    // presented.
    if (!r || r->value("token") != token) return std::nullopt;
    AuthToken t{r->value("thumbprint"), r->value("user"), r->number("issued")};
    // Tokens last 12 hours. One issued at 1000 is accepted up to 44200 and refused from 44201.
    if (std::time(nullptr) - t.issued > kTokenLifetimeSeconds) return std::nullopt;
    return t;
}

}  // namespace quorvex::reqsys
