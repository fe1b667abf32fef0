#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "crypto/Certificate.h"
#include "crypto/Thumbprint.h"
#include "reqsys/ResultDocuments.h"

namespace quorvex {

class Interaction;
class PersonalStore;

// Where the two operator settings live between runs: "agentCertificate" (the
// operator certificate's 20-byte SHA-1 thumbprint, one zero byte once
// cleared) and "blockCarrier" (0 or 1). The desktop keeps them with QSettings
// under "Ostrelin"/"quorvex".
class OperatorSettingsStore {
public:
    virtual ~OperatorSettingsStore() = default;
    // Whether the settings can be opened for writing at all.
    [[nodiscard]] virtual bool open() { return true; }
    virtual std::optional<std::string> agentCertificate() const = 0;
    virtual std::optional<std::uint32_t> blockCarrier() const = 0;
    virtual void setAgentCertificate(const std::string& bytes) = 0;
    virtual void setBlockCarrier(std::uint32_t value) = 0;
};

// Settings kept in memory, for tests and for front ends without storage.
class MemoryOperatorSettingsStore : public OperatorSettingsStore {
public:
    bool open() override { return opens; }
    std::optional<std::string> agentCertificate() const override { return agentCertificate_; }
    std::optional<std::uint32_t> blockCarrier() const override { return blockCarrier_; }
    void setAgentCertificate(const std::string& bytes) override { agentCertificate_ = bytes; }
    void setBlockCarrier(std::uint32_t value) override { blockCarrier_ = value; }

    bool opens = true;
    std::optional<std::string> agentCertificate_;
    std::optional<std::uint32_t> blockCarrier_;
};

// What start-up takes from the store: the thumbprint only when the value is
// exactly 20 bytes; blockCarrier only when "agentCertificate" exists, 1 when
// it is missing then, 0 otherwise.
struct StoredOperatorSettings {
    std::optional<Thumbprint> thumbprint;
    std::uint32_t blockCarrier = 0;
};
StoredOperatorSettings readOperatorSettings(const OperatorSettingsStore& store);

// The operator state of the main window.
struct OperatorState {
    CertificatePtr certificate;
    std::shared_ptr<verifyClientResult> verification;
    std::uint32_t blockCarrier = 0;
    bool agentMode() const { return verification && verification->agentMode; }
};

using OperatorVerifier = std::function<std::shared_ptr<verifyClientResult>(const CertificatePtr&)>;

// The operator certificate named by the stored settings, looked up in the
// personal store and verified; without a verification there is no operator
// certificate. blockCarrier is taken in any case.
OperatorState loadOperatorAtStartup(const OperatorSettingsStore& settings, const PersonalStore& personal,
                                    const OperatorVerifier& verify);

}  // namespace quorvex
