/*
 * Reads the stored operator settings and rebuilds the main window's operator state at start-up.
 * readOperatorSettings turns the raw values into a thumbprint and a blockCarrier flag.
 * loadOperatorAtStartup then finds that thumbprint in the personal store and keeps the certificate
 * only when verification succeeds.
 */
#include "operator/OperatorSettingsStore.h"

#include <algorithm>

#include "crypto/PersonalStore.h"

namespace quorvex {

StoredOperatorSettings readOperatorSettings(const OperatorSettingsStore& store) {
    StoredOperatorSettings out;
    const std::optional<std::string> value = store.agentCertificate();
    // Without a stored certificate value, the defaults stand, so blockCarrier is 0 even when one
    // is stored.
    if (!value) return out;
    out.blockCarrier = store.blockCarrier().value_or(1);
    // Only a value of exactly the thumbprint's size is used; the single zero byte written on
    // clearing yields none.
    if (value->size() == std::tuple_size_v<Thumbprint>) {
        Thumbprint t;
        std::copy(value->begin(), value->end(), t.begin());
        out.thumbprint = t;
    }
    return out;
}

OperatorState loadOperatorAtStartup(const OperatorSettingsStore& settings, const PersonalStore& personal,
                                    const OperatorVerifier& verify) {
    OperatorState state;
    const StoredOperatorSettings stored = readOperatorSettings(settings);
    state.blockCarrier = stored.blockCarrier;
    if (!stored.thumbprint) return state;
    CertificatePtr certificate = personal.findByThumbprint(*stored.thumbprint);
    // A certificate that is not found, or a missing verifier, leaves the state with no certificate
    // but with blockCarrier already taken.
    if (!certificate || !verify) return state;
    if (auto verification = verify(certificate)) {
        state.certificate = std::move(certificate);
        state.verification = std::move(verification);
    }
    return state;
}

}  // namespace quorvex
