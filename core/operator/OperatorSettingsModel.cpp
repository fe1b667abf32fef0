/*
 * Keeps the state of the operator certificate dialog in two slots: the pending certificate, which
 * the commands change, and the applied one, which changes only in apply(). Commands set changed_
 * and enable Apply. apply() verifies the pending certificate, moves it into the applied slot,
 * writes it to the store and sets applied_ for the caller. The owner and validity texts are
 * recomputed whenever the described certificate changes.
 */
#include "operator/OperatorSettingsModel.h"

#include "operator/OperatorCertificateTexts.h"

namespace quorvex {

OperatorSettingsModel::OperatorSettingsModel(CertificatePtr current, std::uint32_t blockCarrier,
                                             OperatorSettingsStore* store, OperatorVerifier verify)
    : applied_certificate_(current),
      pending_(std::move(current)),
      store_(store),
      verify_(std::move(verify)),
      blockCarrier_(blockCarrier != 0) {
    viewEnabled_ = applied_certificate_ != nullptr;
    showCertificate(applied_certificate_.get());
}

void OperatorSettingsModel::showCertificate(const Certificate* certificate) {
    ownerText_ = operatorOwnerText(certificate);
    validityText_ = operatorValidityText(certificate);
}

void OperatorSettingsModel::choose(CertificatePtr chosen) {
    // A cancelled choice keeps the certificate the dialog describes, so that
    // Apply never clears what the texts still show.
    if (!chosen) return;
    pending_ = std::move(chosen);
    changed_ = true;
    viewEnabled_ = true;
    applyEnabled_ = true;
    showCertificate(pending_.get());
}

void OperatorSettingsModel::clear() {
    pending_.reset();
    changed_ = true;
    viewEnabled_ = false;
    applyEnabled_ = true;
    showCertificate(nullptr);
}

void OperatorSettingsModel::setBlockCarrier(bool checked) {
    blockCarrier_ = checked;
    // The dialog is marked changed even when the box is set to the value it already had.
    changed_ = true;
    applyEnabled_ = true;
}

void OperatorSettingsModel::apply() {
    if (!changed_) return;
    if (pending_) {
        // The previous verification is replaced in any case.
        verification_ = verify_ ? verify_(pending_) : nullptr;
        // A rejected certificate leaves the applied one, changed_ and the enabled Apply as they
        // were, so Apply can be tried again.
        if (!verification_) return;
    } else {
        // No certificate, no rights: an earlier verification must not stay
        // beside an empty certificate.
        verification_.reset();
    }
    applied_certificate_ = pending_;
    viewEnabled_ = applied_certificate_ != nullptr;
    applyEnabled_ = false;

    // Without a store, or one that cannot be opened, the change is applied but not saved.
    if (store_ && store_->open()) {
        if (applied_certificate_) {
            // With "save settings" off, a chosen certificate and blockCarrier stay unsaved.
            // Clearing is written whatever the box says, and the zero byte is not a valid
            // thumbprint length at the next start.
            if (saveSettings_) {
                if (const auto thumbprint = certificateThumbprint(applied_certificate_.get()))
                    store_->setAgentCertificate(std::string(thumbprint->begin(), thumbprint->end()));
                store_->setBlockCarrier(blockCarrier_ ? 1 : 0);
            }
        } else {
            store_->setAgentCertificate(std::string(1, '\0'));
        }
    }
    changed_ = false;
    // It stays true after the first successful apply, for the caller to read when the dialog
    // closes.
    applied_ = true;
}

}  // namespace quorvex
