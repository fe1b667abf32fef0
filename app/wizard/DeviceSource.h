#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvex {
class Certificate;
}

namespace quorvex::gui {

// One listed token as the main window shows it. `native` is the token record
// the commands work with; the window only shares it.
struct DeviceEntry {
    std::string slotDescription;
    std::string label;
    std::string model;
    std::string serial;
    std::string displayName;    // model and serial, upper case: the device box line
    long long freeMemory = -1;  // -1 unknown
    unsigned long slot = 0;
    int family = 0;
    std::shared_ptr<const void> native;
};

// Where the main window finds its tokens. Both calls go into the token
// libraries and may be made from the monitor thread; each library serialises
// its own calls.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    // At least one token library is loaded.
    virtual bool hasLibraries() const = 0;
    // The tokens present, in library and slot order; tokens without a GOST
    // signature algorithm are not listed.
    virtual std::vector<DeviceEntry> enumerate() = 0;
    // Asks every library, without blocking, whether a slot changed; one entry
    // per event: that slot's description, or nullopt when it cannot be read.
    virtual std::vector<std::optional<std::string>> pollSlotEvents() = 0;
    // The certificate on a listed token that ends last; null when it holds
    // none or cannot be read. Goes into the token library, so never on the
    // GUI thread.
    virtual std::shared_ptr<const Certificate> latestCertificate(const DeviceEntry&) { return nullptr; }
};

}  // namespace quorvex::gui
