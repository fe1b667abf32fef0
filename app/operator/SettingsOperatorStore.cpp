/*
 * Implements the same operator-setting reads and writes, under the same two keys. Instead of
 * holding one QSettings object, each method builds a short-lived one for the same organization and
 * application names. Every call therefore starts from a fresh object. No write calls sync; pending
 * changes are written when the QSettings object is destroyed at the end of the method.
 */
#include "operator/SettingsOperatorStore.h"

#include <QSettings>

namespace quorvex::gui {

namespace {
const QString kAgentCertificate = QStringLiteral("agentCertificate");
const QString kBlockCarrier = QStringLiteral("blockCarrier");
}  // namespace

bool SettingsOperatorStore::open() {
    // A temporary object is created only for the writability check; nothing is read or kept.
    QSettings s(QStringLiteral("Ostrelin"), QStringLiteral("quorvex"));
    return s.isWritable();
}

std::optional<std::string> SettingsOperatorStore::agentCertificate() const {
    QSettings s(QStringLiteral("Ostrelin"), QStringLiteral("quorvex"));
    if (!s.contains(kAgentCertificate)) return std::nullopt;
    // The value is read as raw bytes and copied with the array's own length, so embedded zero
    // bytes are kept.
    QByteArray bytes = s.value(kAgentCertificate).toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

std::optional<std::uint32_t> SettingsOperatorStore::blockCarrier() const {
    QSettings s(QStringLiteral("Ostrelin"), QStringLiteral("quorvex"));
    if (!s.contains(kBlockCarrier)) return std::nullopt;
    bool ok = false;
    uint value = s.value(kBlockCarrier).toUInt(&ok);
    // A value that cannot be converted to an unsigned integer is treated as absent.
    if (!ok) return std::nullopt;
    return value;
}

void SettingsOperatorStore::setAgentCertificate(const std::string& bytes) {
    QSettings s(QStringLiteral("Ostrelin"), QStringLiteral("quorvex"));
    // There is no explicit sync; QSettings writes the change when s goes out of scope.
    s.setValue(kAgentCertificate, QByteArray(bytes.data(), qsizetype(bytes.size())));
}

void SettingsOperatorStore::setBlockCarrier(std::uint32_t value) {
    QSettings s(QStringLiteral("Ostrelin"), QStringLiteral("quorvex"));
    s.setValue(kBlockCarrier, uint(value));
}

}  // namespace quorvex::gui
