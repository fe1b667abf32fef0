#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "operator/OperatorSettingsStore.h"

namespace quorvex {

// The logic of the operator certificate settings dialog, free of any
// toolkit: which certificate is chosen and applied, the texts shown, which
// buttons are enabled, and what is stored on apply. The dialog binds its
// controls to it.
class OperatorSettingsModel {
public:
    // `current` and `blockCarrier` are the main window's; `store` may be null
    // (nothing is saved); `verify` checks a certificate before it is applied.
    OperatorSettingsModel(CertificatePtr current, std::uint32_t blockCarrier, OperatorSettingsStore* store,
                          OperatorVerifier verify);

    // Commands.
    // The chooser's result; null when the user cancelled, which changes nothing.
    void choose(CertificatePtr chosen);
    void clear();
    void setBlockCarrier(bool checked);
    void setSaveSettings(bool checked) { saveSettings_ = checked; }
    void apply();

    // What the dialog shows.
    const std::string& ownerText() const { return ownerText_; }
    const std::string& validityText() const { return validityText_; }
    bool viewEnabled() const { return viewEnabled_; }
    bool clearEnabled() const { return viewEnabled_; }
    bool applyEnabled() const { return applyEnabled_; }
    bool saveSettings() const { return saveSettings_; }
    bool blockCarrier() const { return blockCarrier_; }
    // The certificate the view command shows.
    const CertificatePtr& pendingCertificate() const { return pending_; }

    // Outputs, taken by the caller when applied() is true.
    bool applied() const { return applied_; }
    bool changed() const { return changed_; }
    const CertificatePtr& appliedCertificate() const { return applied_certificate_; }
    const std::shared_ptr<verifyClientResult>& verification() const { return verification_; }

private:
    void showCertificate(const Certificate* certificate);

    CertificatePtr applied_certificate_;
    CertificatePtr pending_;
    std::shared_ptr<verifyClientResult> verification_;
    OperatorSettingsStore* store_;
    OperatorVerifier verify_;
    std::string ownerText_;
    std::string validityText_;
    bool changed_ = false;
    bool applied_ = false;
    bool saveSettings_ = true;
    bool blockCarrier_;
    bool viewEnabled_ = false;
    bool applyEnabled_ = false;
};

}  // namespace quorvex
