/*
 * Serves the main window's device list from the loaded PKCS #11 connectors. load() fills
 * connectors_ and loads_, then builds one slot watch per connector in the same order, and
 * pollSlotEvents pairs them by that index. enumerate copies each token record into a DeviceEntry
 * and keeps the record itself in native. tokenOf casts it back, and latestCertificate uses it to
 * find the family's connector and read that slot's certificates.
 */
#include "wizard/ConnectorDeviceSource.h"

#include "expiry/CertificateInventory.h"

namespace quorvex::gui {

ConnectorDeviceSource::~ConnectorDeviceSource() {
    unloadConnectors(connectors_);
}

bool ConnectorDeviceSource::load() {
    bool any = loadConnectors(connectors_, loads_);
    // Rebuilt after every load so that watch i always belongs to connector i, the pairing
    // pollSlotEvents relies on.
    watches_.clear();
    for (const auto& connector : connectors_) watches_.push_back(std::make_unique<SlotWatch>(*connector));
    return any;
}

std::vector<LibraryLoad> ConnectorDeviceSource::libraryReport() const {
    return describeLibraries(connectors_, loads_);
}

std::vector<DeviceEntry> ConnectorDeviceSource::enumerate() {
    std::vector<DeviceEntry> devices;
    for (const auto& token : enumerateTokens(connectors_)) {
        DeviceEntry entry;
        entry.slotDescription = token->slotDescription;
        entry.label = token->label;
        entry.model = token->model;
        entry.serial = token->serialNumber;
        entry.displayName = token->displayName;
        entry.freeMemory = token->freeMemory;
        entry.slot = static_cast<unsigned long>(token->slot);
        entry.family = static_cast<int>(token->family);
        // tokenOf's cast is only sound because native is filled here with a tokenInfo record.
        entry.native = token;
        devices.push_back(std::move(entry));
    }
    return devices;
}

std::vector<std::optional<std::string>> ConnectorDeviceSource::pollSlotEvents() {
    std::vector<std::optional<std::string>> events;
    // Both bounds keep the loop to connector and watch pairs that exist.
    for (std::size_t i = 0; i < connectors_.size() && i < watches_.size(); ++i) {
        PKCSConnector& connector = *connectors_[i];
        for (CK_SLOT_ID slot : watches_[i]->changedSlots()) {
            CK_SLOT_INFO info{};
            // A changed slot whose info cannot be read still yields an entry, nullopt, so there is
            // one entry per event.
            if (connector.call(&CK_FUNCTION_LIST::C_GetSlotInfo, slot, &info) == CKR_OK)
                events.emplace_back(trimField(info.slotDescription, sizeof info.slotDescription));
            else
                events.emplace_back(std::nullopt);
        }
    }
    return events;
}

std::shared_ptr<const Certificate> ConnectorDeviceSource::latestCertificate(const DeviceEntry& entry) {
    auto token = tokenOf(entry);
    // A missing token or no connector for its family gives null, as an unreadable token does.
    auto connector = token ? findConnector(connectors_, token->family) : nullptr;
    if (!connector) return nullptr;
    auto certificates = readTokenCertificates(*connector, token->slot);
    // An unreadable token shows no line: the panel's other lines tell its state.
    if (!certificates) return nullptr;
    return latestEnding(*certificates);
}

std::shared_ptr<const tokenInfo> ConnectorDeviceSource::tokenOf(const DeviceEntry& entry) {
    return std::static_pointer_cast<const tokenInfo>(entry.native);
}

}  // namespace quorvex::gui
