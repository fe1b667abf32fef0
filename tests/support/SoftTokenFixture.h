#pragma once
#include <optional>
#include <string>
#include <vector>

#include "token/PKCSConnector.h"

namespace quorvex::test {

// A temporary token folder served by three copies of the software token
// module, one per maker family (separate files, so each is loaded as its own
// library), with QUORVEX_SOFTTOKEN_DIR and QUORVEX_PKCS11_* pointing at them
// for the life of the object. Tokens are made and moved with quorvex-tokenctl.
class SoftTokenFixture {
public:
    SoftTokenFixture();
    ~SoftTokenFixture();
    SoftTokenFixture(const SoftTokenFixture&) = delete;
    SoftTokenFixture& operator=(const SoftTokenFixture&) = delete;

    const std::string& root() const { return root_; }
    // XDG_STATE_HOME for the life of the object.
    std::string stateFolder() const { return root_ + "/state"; }
    // The module copy a family's library variable points at.
    std::string libraryPath(TokenFamily family) const;
    // The library folder of a family's tokens.
    std::string folder(TokenFamily family) const;
    static std::string familyName(TokenFamily family);

    // Runs quorvex-tokenctl on the family's library folder; its exit code,
    // standard output in `out`.
    int tokenctl(TokenFamily family, const std::vector<std::string>& args, std::string* out = nullptr) const;
    // Makes a token of the family's flavour and returns its name. Extra
    // arguments go to "create" (e.g. {"--serial", "0A1B2C3D"}).
    std::string createToken(TokenFamily family, const std::vector<std::string>& extra = {}) const;
    void insert(TokenFamily family, const std::string& name, std::optional<int> slot = std::nullopt) const;
    void remove(TokenFamily family, const std::string& name) const;
    // Changes fields of a token's token.conf, e.g. {"user-pin-retries=1"}.
    void setToken(TokenFamily family, const std::string& name, const std::vector<std::string>& fields) const;
    // Changes fields of the family's module.conf, e.g. {"initialize-result=0x191"}.
    void setModule(TokenFamily family, const std::vector<std::string>& fields) const;
    // Points the family's library variable at nothing: the family is not installed.
    void uninstall(TokenFamily family) const;

private:
    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

}  // namespace quorvex::test
