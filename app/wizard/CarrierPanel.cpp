/*
 * Turns the selected token, or no token, into the carrier panel's lines and the enablement of its
 * three commands; free memory below kMinimumFreeMemory disables only creation.
 */
#include "wizard/CarrierPanel.h"

namespace quorvex::gui {

namespace {
// An empty value gives an empty line, not a bare label.
QString line(const char* format, const std::string& value) {
    return value.empty() ? QString() : QString::fromUtf8(format).arg(QString::fromStdString(value));
}
}  // namespace

CarrierPanelState carrierPanelFor(const DeviceEntry* token) {
    CarrierPanelState state;
    // No token: only the state line, in red, and all commands stay disabled.
    if (!token) {
        state.state = QStringLiteral("Вставьте ключевой носитель");
        state.warning = true;
        return state;
    }
    state.type = line("Тип: %1", token->model);
    state.label = line("Метка: %1", token->label);
    state.serial = line("Серийный номер: %1", token->serial);
    // Negative free memory means unknown, and unknown counts as usable, so creation is not
    // blocked.
    bool unknown = token->freeMemory < 0;
    state.memory = unknown ? QStringLiteral("Доступная память: неизвестно")
                           : QStringLiteral("Доступная память: %1 байт").arg(token->freeMemory);
    // With 4095 free bytes, creation is disabled and the state turns red; get and marker stay
    // enabled.
    bool usable = unknown || token->freeMemory >= kMinimumFreeMemory;
    state.state = usable ? QStringLiteral("Состояние: ОК") : QStringLiteral("Недостаточно памяти");
    state.warning = !usable;
    state.createEnabled = usable;
    state.getEnabled = true;
    state.markerEnabled = true;
    return state;
}

}  // namespace quorvex::gui
