#pragma once
#include <memory>

#include "token/LibraryLookup.h"
#include "token/PKCSConnector.h"
#include "token/SlotWatch.h"
#include "token/TokenOperations.h"
#include "wizard/DeviceSource.h"

namespace quorvex::gui {

// The main window's devices from the makers' PKCS #11 libraries. Owns the
// connector list: loaded by load(), finalised and unloaded on destruction.
// Each connector serialises its own calls, so the monitor thread and the GUI
// thread may both come through here, a command's token work included.
class ConnectorDeviceSource : public DeviceSource {
public:
    ConnectorDeviceSource() = default;
    ~ConnectorDeviceSource() override;
    ConnectorDeviceSource(const ConnectorDeviceSource&) = delete;
    ConnectorDeviceSource& operator=(const ConnectorDeviceSource&) = delete;

    // Loads every family's library that is present; true when one was.
    bool load();
    const ConnectorList& connectors() const { return connectors_; }
    // Where each family's library came from, or why none did, with what the
    // loaded ones say of themselves; asked through the loaded connectors.
    std::vector<LibraryLoad> libraryReport() const;

    bool hasLibraries() const override { return !connectors_.empty(); }
    std::vector<DeviceEntry> enumerate() override;
    std::vector<std::optional<std::string>> pollSlotEvents() override;
    std::shared_ptr<const Certificate> latestCertificate(const DeviceEntry& entry) override;

    // The token record behind a listed device.
    static std::shared_ptr<const tokenInfo> tokenOf(const DeviceEntry& entry);

private:
    ConnectorList connectors_;
    std::vector<LibraryLoad> loads_;
    std::vector<std::unique_ptr<SlotWatch>> watches_;  // one per connector, same order
};

}  // namespace quorvex::gui
