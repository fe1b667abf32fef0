#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "request/CertificationRequest.h"
#include "support/ScriptedInteraction.h"
#include "support/SoftTokenFixture.h"
#include "token/PKCSConnector.h"
#include "token/TokenOperations.h"

namespace quorvex::test {

// One software token of a family in its own library, with a loaded connector
// whose caches describe it.
class TokenUnderTest {
public:
    explicit TokenUnderTest(TokenFamily family, const std::vector<std::string>& createArgs = {});
    ~TokenUnderTest();

    PKCSConnector& connector() { return *connector_; }
    CK_SLOT_ID slot() const { return slot_; }
    const std::string& name() const { return name_; }
    SoftTokenFixture& fixture() { return fixture_; }
    TokenFamily family() const { return family_; }

    // The objects on the token as "class<TAB>label<TAB>id" lines.
    std::vector<std::string> objects(const std::string& objectClass = "") const;
    // Replaces the token in the slot by a fresh one of the same family.
    void swapToken();

private:
    SoftTokenFixture fixture_;
    TokenFamily family_;
    std::string name_;
    CK_SLOT_ID slot_ = 0;
    std::shared_ptr<PKCSConnector> connector_;
};

// The content of a typical qualified request.
RequestContent sampleContent();

// Runs a shell command; its exit status and combined output.
int runCommand(const std::string& command, std::string& output);

// Writes bytes to a new temporary file and returns its path; removed by the caller.
std::string writeTemporary(const std::string& bytes, const std::string& suffix);

}  // namespace quorvex::test
