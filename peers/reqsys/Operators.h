#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Pki.h"
#include "Record.h"
#include "StateDir.h"

namespace quorvex::reqsys {

// An operator account of the request system, keyed by the certificate's
// thumbprint, with the rights the request system grants it and the user
// accounts the authorization server offers at login.
struct OperatorAccount {
    std::string thumbprint;
    std::string certificatePem;
    bool agentMode = false;
    bool clientAllowed = false;
    std::string license;                                     // "agentLicense" of the verification answer
    std::vector<std::pair<std::string, std::string>> users;  // id, name

    Owned<X509> certificate() const { return parseCertificate(certificatePem); }
};

// An authorization token handed out by the login; the request system accepts
// it with the thumbprint it was issued for.
struct AuthToken {
    std::string thumbprint;
    std::string userId;
    long long issued = 0;
};

class OperatorStore {
public:
    static constexpr long long kTokenLifetimeSeconds = 12 * 3600;

    explicit OperatorStore(const StateDir& state) : state_(state) {}

    bool save(const OperatorAccount& account) const;
    std::optional<OperatorAccount> find(const std::string& thumbprint) const;
    bool remove(const std::string& thumbprint) const;

    std::string issueToken(const std::string& thumbprint, const std::string& userId) const;
    // A known token that has not expired.
    std::optional<AuthToken> token(const std::string& token) const;

private:
    static bool isThumbprint(const std::string& text);
    const StateDir& state_;
};

}  // namespace quorvex::reqsys
