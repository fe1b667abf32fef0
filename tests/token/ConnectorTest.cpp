/*
 * Tests the PKCS #11 connector layer against the software token fixture. The tests cover loading
 * the token families in a fixed order, skipping absent libraries, accepting a library initialised
 * elsewhere, reporting a failed C_Initialize, keeping calls from several threads apart,
 * SlotWatch's change detection and the per-slot model cache. ModuleStats holds its own handle on
 * each module copy and reads the counters that module exports, so initialise, finalise and overlap
 * counts stay readable after the connector has released the library. Most tests build a fresh
 * SoftTokenFixture, configure the module through setModule, then load connectors and compare what
 * they report.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "softtoken/SoftTokenStats.h"
#include "support/SoftTokenFixture.h"
#include "token/LibraryLookup.h"
#include "token/PKCSConnector.h"
#include "token/SlotWatch.h"
#include "token/TokenOperations.h"

namespace quorvex {
namespace {

// The counters of one module copy, read through a reference of our own that
// also keeps the module alive after the connector let go of it.
class ModuleStats {
public:
    // Opened before any connector loads the module, so a later dlopen of the same path shares this
    // copy and it stays mapped after the connector closes it. If the symbol is absent, read_ stays
    // null and get() returns zeroed counters.
    explicit ModuleStats(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_)
            read_ = reinterpret_cast<QuorvexSoftTokenStatsFn>(dlsym(handle_, "quorvex_softtoken_stats"));
    }
    ~ModuleStats() {
        if (handle_) dlclose(handle_);
    }
    QuorvexSoftTokenStats get() const {
        QuorvexSoftTokenStats stats{};
        if (read_) read_(&stats);
        return stats;
    }

private:
    void* handle_;
    QuorvexSoftTokenStatsFn read_ = nullptr;
};

TEST(Connector, LoadsTheFamiliesInOrderAndFinalisesEachOnce) {
    test::SoftTokenFixture tokens;
    ModuleStats jacarta(tokens.libraryPath(TokenFamily::JaCarta));
    ModuleStats rutoken(tokens.libraryPath(TokenFamily::Rutoken));
    ModuleStats esmart(tokens.libraryPath(TokenFamily::Esmart));
    ConnectorList list;
    ASSERT_TRUE(loadConnectors(list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->family(), TokenFamily::JaCarta);
    EXPECT_EQ(list[1]->family(), TokenFamily::Rutoken);
    EXPECT_EQ(list[2]->family(), TokenFamily::Esmart);
    EXPECT_EQ(list[1]->libraryName(), tokens.libraryPath(TokenFamily::Rutoken));
    EXPECT_EQ(findConnector(list, TokenFamily::Esmart), list[2]);

    auto kept = list[0];  // a command still holding a connector at shutdown
    unloadConnectors(list);
    EXPECT_TRUE(list.empty());
    // The first connector is still shared with kept after unloadConnectors empties the list. Its
    // counts are checked only after kept is reset, so each module must be finalised exactly once,
    // whichever holder goes last.
    kept.reset();
    for (const ModuleStats* stats : {&jacarta, &rutoken, &esmart}) {
        EXPECT_EQ(stats->get().initializeCalls, 1u);
        EXPECT_EQ(stats->get().finalizeCalls, 1u);
    }
}

TEST(Connector, MissingLibrariesAreSkippedSilently) {
    test::SoftTokenFixture tokens;
    tokens.createToken(TokenFamily::JaCarta);
    // JaCarta's token exists but its library is removed, and Esmart's variable names a file that
    // does not exist, so only Rutoken can load.
    tokens.uninstall(TokenFamily::JaCarta);
    ::setenv("QUORVEX_PKCS11_ESMART", (tokens.root() + "/lib/libmissing.so").c_str(), 1);
    ConnectorList list;
    ASSERT_TRUE(loadConnectors(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->family(), TokenFamily::Rutoken);
    EXPECT_EQ(findConnector(list, TokenFamily::JaCarta), nullptr);
    EXPECT_TRUE(enumerateTokens(list).empty());  // the JaCarta token is never listed
    unloadConnectors(list);

    tokens.uninstall(TokenFamily::Rutoken);
    // With no family installed at all, loading reports false and leaves the list empty.
    EXPECT_FALSE(loadConnectors(list));
    EXPECT_TRUE(list.empty());
}

TEST(Connector, LibraryInitialisedElsewhereIsUsedButNeverFinalised) {
    test::SoftTokenFixture tokens;
    tokens.createToken(TokenFamily::Rutoken);
    // The module is told to answer C_Initialize with this code; the connector must treat the
    // resulting CKR_CRYPTOKI_ALREADY_INITIALIZED as usable but not its own.
    tokens.setModule(TokenFamily::Rutoken, {"initialize-result=0x191"});
    ModuleStats stats(tokens.libraryPath(TokenFamily::Rutoken));
    PKCSConnector connector(tokens.libraryPath(TokenFamily::Rutoken), TokenFamily::Rutoken);
    ASSERT_TRUE(connector.load());
    EXPECT_EQ(connector.loadResult(), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_FALSE(connector.ownsInitialization());
    // The no-op deleter stops the shared pointer from deleting a connector that lives on the
    // stack.
    ConnectorList list{std::shared_ptr<PKCSConnector>(&connector, [](PKCSConnector*) {})};
    EXPECT_EQ(enumerateTokens(list).size(), 1u);
    connector.unload();
    EXPECT_EQ(stats.get().finalizeCalls, 0u);  // the owner finalises it, not us
}

TEST(Connector, LibraryThatFailsToInitialiseStaysListingNoTokenAndSaysWhy) {
    test::SoftTokenFixture tokens;
    tokens.createToken(TokenFamily::Rutoken);
    // This initialise answer makes loading continue but mark the connector failed, with loadResult
    // CKR_FUNCTION_FAILED as checked below.
    tokens.setModule(TokenFamily::Rutoken, {"initialize-result=0x6"});
    ModuleStats stats(tokens.libraryPath(TokenFamily::Rutoken));
    tokens.uninstall(TokenFamily::JaCarta);
    tokens.uninstall(TokenFamily::Esmart);
    ConnectorList list;
    std::vector<LibraryLoad> loads;
    ASSERT_TRUE(loadConnectors(list, loads));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0]->initializeFailed());
    EXPECT_EQ(list[0]->loadResult(), CKR_FUNCTION_FAILED);
    // The window's empty-carrier state: no token, no crash.
    EXPECT_TRUE(enumerateTokens(list).empty());
    // loads[1] is Rutoken's entry, following the JaCarta, Rutoken, Esmart order checked in the
    // first test.
    EXPECT_EQ(
        libraryLoadText(loads[1]),
        "Библиотека токенов Рутокен: " + tokens.libraryPath(TokenFamily::Rutoken) +
            ", C_Initialize не выполнена, ошибка 0x00000006: выполнение функции было прервано или она не "
            "может быть выполнена");
    unloadConnectors(list);
    EXPECT_EQ(stats.get().finalizeCalls, 0u);  // never initialised, never finalised
}

TEST(Connector, LibraryLinesComeFromTheConnectorsAlreadyLoaded) {
    test::SoftTokenFixture tokens;
    tokens.createToken(TokenFamily::Rutoken);
    tokens.setModule(TokenFamily::Rutoken, {"manufacturer=Aktiv Co.", "description=Rutoken ECP PKCS #11"});
    ModuleStats stats(tokens.libraryPath(TokenFamily::Rutoken));
    ConnectorList list;
    std::vector<LibraryLoad> loads;
    ASSERT_TRUE(loadConnectors(list, loads));
    const auto described = describeLibraries(list, loads);
    // rfind with a start of 0 is a prefix test: only the text up to the module's description is
    // pinned, and whatever follows it may vary.
    EXPECT_EQ(libraryLoadText(described[1])
                  .rfind("Библиотека токенов Рутокен: " + tokens.libraryPath(TokenFamily::Rutoken) +
                             " (Aktiv Co., Rutoken ECP PKCS #11 ",
                         0),
              0u)
        << libraryLoadText(described[1]);
    EXPECT_EQ(stats.get().initializeCalls, 1u);  // described, not loaded again
    unloadConnectors(list);
}

TEST(Connector, EachCallAnswersItsOwnCaller) {
    test::SoftTokenFixture tokens;
    tokens.createToken(TokenFamily::Rutoken);
    // Each call lingers half a millisecond in the module, so the two threads' calls interleave.
    tokens.setModule(TokenFamily::Rutoken, {"call-delay-us=500"});
    PKCSConnector connector(tokens.libraryPath(TokenFamily::Rutoken), TokenFamily::Rutoken);
    ASSERT_TRUE(connector.load());
    // A poll answering CKR_NO_EVENT over and over on another thread never
    // turns a command's failure into something else.
    std::atomic<bool> stop{false};
    std::thread monitor([&] {
        while (!stop) {
            CK_SLOT_ID slot = 0;
            // Only the traffic matters here, not its answers.
            static_cast<void>(
                connector.call(&CK_FUNCTION_LIST::C_WaitForSlotEvent, CKF_DONT_BLOCK, &slot, nullptr));
        }
    });
    for (int i = 0; i < 20; ++i) {
        CK_SESSION_HANDLE session = 0;
        // Slot 3 holds no token, so every open must report CKR_TOKEN_NOT_PRESENT; receiving the
        // monitor's answer instead would fail here.
        EXPECT_EQ(connector.call(&CK_FUNCTION_LIST::C_OpenSession, CK_SLOT_ID{3},
                                 CK_FLAGS(CKF_SERIAL_SESSION), nullptr, nullptr, &session),
                  CKR_TOKEN_NOT_PRESENT);
    }
    stop = true;
    monitor.join();
}

TEST(SlotWatch, EventsOrSlotListsTellWhatChanged) {
    for (const char* result : {"0x0", "0x54"}) {
        SCOPED_TRACE(result);
        test::SoftTokenFixture tokens;
        std::string first = tokens.createToken(TokenFamily::Rutoken, {"--slot", "0"});
        tokens.setModule(TokenFamily::Rutoken, {std::string("dont-block-result=") + result});
        PKCSConnector connector(tokens.libraryPath(TokenFamily::Rutoken), TokenFamily::Rutoken);
        ASSERT_TRUE(connector.load());
        SlotWatch watch(connector);
        // The first look sets the baseline, so nothing counts as changed yet.
        EXPECT_TRUE(watch.changedSlots().empty());
        EXPECT_EQ(watch.comparingSlotLists(), std::string(result) != "0x0");

        tokens.createToken(TokenFamily::Rutoken, {"--slot", "2"});
        EXPECT_EQ(watch.changedSlots(), std::vector<CK_SLOT_ID>{2});
        // Each change is reported once; asking again straight away gives nothing.
        EXPECT_TRUE(watch.changedSlots().empty());
        // Another token in the same slot between two looks.
        tokens.remove(TokenFamily::Rutoken, first);
        tokens.createToken(TokenFamily::Rutoken, {"--slot", "0"});
        // The slot list is the same as before, yet slot 0 is reported, because a different token
        // now sits in it.
        EXPECT_EQ(watch.changedSlots(), std::vector<CK_SLOT_ID>{0});
        EXPECT_TRUE(watch.changedSlots().empty());
    }
}

TEST(Connector, CallsFromTwoThreadsNeverOverlapInsideOneLibrary) {
    test::SoftTokenFixture tokens;
    tokens.createToken(TokenFamily::Rutoken);
    // Every call lingers in the library, so any overlap would be seen.
    tokens.setModule(TokenFamily::Rutoken, {"call-delay-us=2000"});
    ModuleStats stats(tokens.libraryPath(TokenFamily::Rutoken));
    auto connector =
        std::make_shared<PKCSConnector>(tokens.libraryPath(TokenFamily::Rutoken), TokenFamily::Rutoken);
    ASSERT_TRUE(connector->load());
    ConnectorList list{connector};

    // The token monitor polls while a command reads the token.
    std::atomic<bool> stop{false};
    std::thread monitor([&] {
        while (!stop) {
            CK_SLOT_ID slot = 0;
            // Only the traffic matters here, not its answers.
            static_cast<void>(
                connector->call(&CK_FUNCTION_LIST::C_WaitForSlotEvent, CKF_DONT_BLOCK, &slot, nullptr));
        }
    });
    // Fifteen enumerations, each seeing the single token while the monitor keeps calling on the
    // same connector.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(enumerateTokens(list).size(), 1u);
    stop = true;
    monitor.join();
    EXPECT_EQ(stats.get().overlappingCalls, 0u);

    // The same two threads calling the function list directly do overlap:
    // the counter sees what the lock prevents.
    CK_FUNCTION_LIST* functions = nullptr;
    // RTLD_NOLOAD returns a handle only for a module already loaded, so the function list comes
    // from the connector's copy and its overlap counter.
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(
        dlsym(dlopen(tokens.libraryPath(TokenFamily::Rutoken).c_str(), RTLD_NOW | RTLD_NOLOAD),
              "C_GetFunctionList"));
    ASSERT_NE(getList, nullptr);
    getList(&functions);
    auto hammer = [&] {
        for (int i = 0; i < 20; ++i) {
            CK_TOKEN_INFO info{};
            functions->C_GetTokenInfo(0, &info);
        }
    };
    std::thread a(hammer), b(hammer);
    a.join();
    b.join();
    // These calls bypass the connector, so the counter must rise here; this shows the zero above
    // came from the connector keeping calls apart, not from a counter that never counts.
    EXPECT_GT(stats.get().overlappingCalls, 0u);
    dlclose(dlopen(tokens.libraryPath(TokenFamily::Rutoken).c_str(), RTLD_NOW | RTLD_NOLOAD));
    connector->unload();
}

// Returns an empty string when the slot has no cached model.
std::string modelText(const PKCSConnector& connector, CK_SLOT_ID slot) {
    auto model = connector.cachedModel(slot);
    return model ? std::string(model->begin(), model->end()) : std::string();
}

TEST(Connector, SlotCachesDescribeTheTokenNowInEachSlot) {
    test::SoftTokenFixture tokens;
    std::string first = tokens.createToken(TokenFamily::JaCarta, {"--slot", "0"});
    PKCSConnector connector(tokens.libraryPath(TokenFamily::JaCarta), TokenFamily::JaCarta);
    ASSERT_TRUE(connector.load());
    // Nothing is cached for a slot until a token has been read from it.
    EXPECT_FALSE(connector.cachedModel(0));
    ASSERT_NE(readToken(connector, 0), nullptr);
    EXPECT_EQ(modelText(connector, 0), "JaCarta GOST 2.0");
    EXPECT_EQ(connector.cachedHardwareMajor(0), 1);

    // Another JaCarta model with another hardware version in the same slot.
    tokens.remove(TokenFamily::JaCarta, first);
    tokens.createToken(TokenFamily::JaCarta,
                       {"--slot", "0", "--model", "JaCarta PRO", "--hardware-version", "3.1"});
    ASSERT_NE(readToken(connector, 0), nullptr);
    // The model is a 16-byte field padded with blanks: "JaCarta PRO" is 11 characters followed by
    // 5 spaces, while "JaCarta GOST 2.0" fills all 16.
    EXPECT_EQ(modelText(connector, 0), "JaCarta PRO     ");
    // A hardware version of 3.1 yields a cached major of 3.
    EXPECT_EQ(connector.cachedHardwareMajor(0), 3);
    // Slot 1 has never been read, so it still has no record.
    EXPECT_FALSE(connector.cachedModel(1));

    // A token read in another slot (the monitor's poll while a command
    // signs in slot 0) leaves slot 0's record as it was.
    tokens.createToken(TokenFamily::JaCarta, {"--slot", "1", "--hardware-version", "2.0"});
    ASSERT_NE(readToken(connector, 1), nullptr);
    EXPECT_EQ(modelText(connector, 1), "JaCarta GOST 2.0");
    EXPECT_EQ(connector.cachedHardwareMajor(1), 2);
    EXPECT_EQ(modelText(connector, 0), "JaCarta PRO     ");
    EXPECT_EQ(connector.cachedHardwareMajor(0), 3);
}

}  // namespace
}  // namespace quorvex
