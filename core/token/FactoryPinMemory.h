#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

// The tokens on which the silent login with the factory PIN has been refused
// once: each further guess there would cost the holder one of the token's
// tries, so it is not made again. Kept as one line per token ("family serial")
// in a file of the user's state folder, readable by the user alone. A memory
// that cannot be read or written only means one more guess; the login goes on.
class FactoryPinMemory {
public:
    // No file: nothing is remembered.
    explicit FactoryPinMemory(std::optional<std::filesystem::path> file);

    // $XDG_STATE_HOME/quorvex/factory-pin-refused, else the same under
    // ~/.local/state; none without a home folder (never a shared one).
    static FactoryPinMemory forUser();

    const std::optional<std::filesystem::path>& file() const { return file_; }

    // The token known by its family's name and serial number.
    bool refused(std::string_view family, std::string_view serial) const;
    void remember(std::string_view family, std::string_view serial) const;

private:
    std::optional<std::filesystem::path> file_;
};

}  // namespace quorvex
