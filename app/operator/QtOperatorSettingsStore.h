#pragma once
#include <QSettings>

#include "operator/OperatorSettingsStore.h"

namespace quorvex::gui {

// The operator settings in QSettings("Ostrelin", "quorvex"): on Linux the
// user's ~/.config/Ostrelin/quorvex.conf, on Windows the same registry key
// the CA's earlier tools use.
class QtOperatorSettingsStore : public OperatorSettingsStore {
public:
    QtOperatorSettingsStore();

    bool open() override;
    std::optional<std::string> agentCertificate() const override;
    std::optional<std::uint32_t> blockCarrier() const override;
    void setAgentCertificate(const std::string& bytes) override;
    void setBlockCarrier(std::uint32_t value) override;

private:
    mutable QSettings settings_;
};

}  // namespace quorvex::gui
