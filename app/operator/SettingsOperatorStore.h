#pragma once
#include "operator/OperatorSettingsStore.h"

namespace quorvex::gui {

// The operator settings in the user's QSettings under "Ostrelin"/"quorvex":
// "agentCertificate" (bytes) and "blockCarrier" (a number).
class SettingsOperatorStore : public OperatorSettingsStore {
public:
    bool open() override;
    std::optional<std::string> agentCertificate() const override;
    std::optional<std::uint32_t> blockCarrier() const override;
    void setAgentCertificate(const std::string& bytes) override;
    void setBlockCarrier(std::uint32_t value) override;
};

}  // namespace quorvex::gui
