/*
 * Keeps the two operator settings, the certificate bytes and the carrier-block value, in one
 * QSettings object held for the store's lifetime. A missing key is reported as nullopt. Each write
 * is followed by sync, so the value reaches storage immediately.
 */
#include "operator/QtOperatorSettingsStore.h"

namespace quorvex::gui {
namespace {
const QString kAgentCertificate = QStringLiteral("agentCertificate");
const QString kBlockCarrier = QStringLiteral("blockCarrier");
}  // namespace

QtOperatorSettingsStore::QtOperatorSettingsStore()
    : settings_(QStringLiteral("Ostrelin"), QStringLiteral("quorvex")) {}

bool QtOperatorSettingsStore::open() {
    // Reports only whether the settings can be written. It says nothing about whether any values
    // are present.
    return settings_.isWritable();
}

std::optional<std::string> QtOperatorSettingsStore::agentCertificate() const {
    if (!settings_.contains(kAgentCertificate)) return std::nullopt;
    // The value is stored as a byte array, so any bytes round-trip. The string's length comes from
    // the array, not from a terminator.
    const QByteArray bytes = settings_.value(kAgentCertificate).toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

std::optional<std::uint32_t> QtOperatorSettingsStore::blockCarrier() const {
    if (!settings_.contains(kBlockCarrier)) return std::nullopt;
    bool ok = false;
    const uint value = settings_.value(kBlockCarrier).toUInt(&ok);
    // A stored value that is not an unsigned integer, such as "yes", counts as absent rather than
    // as 0.
    return ok ? std::optional<std::uint32_t>(value) : std::nullopt;
}

void QtOperatorSettingsStore::setAgentCertificate(const std::string& bytes) {
    settings_.setValue(kAgentCertificate, QByteArray(bytes.data(), qsizetype(bytes.size())));
    settings_.sync();
}

void QtOperatorSettingsStore::setBlockCarrier(std::uint32_t value) {
    settings_.setValue(kBlockCarrier, uint(value));
    settings_.sync();
}

}  // namespace quorvex::gui
