/*
 * Tests OperatorSettingsModel, the state behind the operator settings dialog, together with the
 * startup readers and the owner and validity texts. Each model takes a starting certificate, a
 * blockCarrier value, a MemoryOperatorSettingsStore and a verifier. choose, clear and
 * setBlockCarrier change what is pending, and apply calls the verifier before writing the
 * thumbprint and blockCarrier to the store. The fixture's verifier counts its calls, which shows
 * when verification happens and when it is skipped. readOperatorSettings and loadOperatorAtStartup
 * read the store back; the latter finds the certificate in a PersonalStore and verifies it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "OperatorCertificates.h"
#include "crypto/PersonalStore.h"
#include "operator/OperatorCertificateTexts.h"
#include "operator/OperatorSettingsModel.h"

namespace quorvex {
namespace {

class OperatorSettingsTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the trailing XXXXXX in place and creates the directory; without it the
    // fixture has nowhere to write certificates, so the run aborts.
    static std::filesystem::path makeDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvex-settings-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }
    ~OperatorSettingsTest() override { std::filesystem::remove_all(dir_); }

    // A verifier that grants agent rights and counts its calls.
    OperatorVerifier verifier(bool grant = true) {
        return [this, grant](const CertificatePtr&) -> std::shared_ptr<verifyClientResult> {
            ++verifications_;
            if (!grant) return nullptr;
            auto r = std::make_shared<verifyClientResult>();
            r->agentMode = true;
            r->authToken = "token-" + std::to_string(verifications_);
            return r;
        };
    }

    // The thumbprint's raw bytes, the same form the store holds as agentCertificate.
    static std::string thumbprintBytes(const CertificatePtr& c) {
        const auto t = certificateThumbprint(c.get());
        return std::string(t->begin(), t->end());
    }

    // Members are initialised in declaration order, so dir_ exists before first_ and second_ write
    // their files into it.
    std::filesystem::path dir_ = makeDir();
    CertificatePtr first_ = test::makeOperatorCertificate(dir_).certificate;
    // Only the subject is overridden; algorithm, usages and validity keep the spec's defaults.
    CertificatePtr second_ =
        test::makeOperatorCertificate(dir_, {.subject = {"CN=Сидоров Сидор", "O=АО Лютик"}}).certificate;
    MemoryOperatorSettingsStore store_;
    int verifications_ = 0;
};

TEST_F(OperatorSettingsTest, OpeningShowsTheCurrentCertificate) {
    OperatorSettingsModel withCert(first_, 1, &store_, verifier());
    EXPECT_EQ(withCert.ownerText(), "Владелец: Петров Пётр Петрович, ООО Ромашка");
    EXPECT_TRUE(withCert.validityText().starts_with("Действителен с "));
    EXPECT_TRUE(withCert.viewEnabled());
    EXPECT_FALSE(withCert.applyEnabled());
    EXPECT_TRUE(withCert.blockCarrier());
    EXPECT_TRUE(withCert.saveSettings());

    OperatorSettingsModel empty(nullptr, 0, &store_, verifier());
    EXPECT_EQ(empty.ownerText(), "Сертификат не выбран");
    EXPECT_EQ(empty.validityText(), "");
    EXPECT_FALSE(empty.viewEnabled());
    // Nothing pending was changed, so apply neither verifies nor writes.
    empty.apply();  // nothing changed: nothing happens
    EXPECT_FALSE(empty.applied());
    EXPECT_FALSE(store_.agentCertificate());
}

TEST_F(OperatorSettingsTest, ChoosingAndApplyingVerifiesAndStores) {
    OperatorSettingsModel m(nullptr, 0, &store_, verifier());
    m.choose(second_);
    EXPECT_EQ(m.ownerText(), "Владелец: Сидоров Сидор, АО Лютик");
    EXPECT_TRUE(m.applyEnabled());
    EXPECT_TRUE(m.viewEnabled());
    m.setBlockCarrier(true);
    m.apply();
    EXPECT_EQ(verifications_, 1);
    EXPECT_TRUE(m.applied());
    EXPECT_FALSE(m.applyEnabled());
    EXPECT_EQ(m.appliedCertificate(), second_);
    ASSERT_TRUE(m.verification());
    EXPECT_EQ(store_.agentCertificate(), thumbprintBytes(second_));
    EXPECT_EQ(store_.blockCarrier(), 1u);
}

TEST_F(OperatorSettingsTest, CancelledChoiceKeepsTheDescribedCertificate) {
    OperatorSettingsModel m(first_, 0, &store_, verifier());
    // A null choice acts as a cancelled dialog and keeps first_ pending. apply stays disabled
    // until setBlockCarrier changes something.
    m.choose(nullptr);
    EXPECT_EQ(m.pendingCertificate(), first_);
    EXPECT_FALSE(m.applyEnabled());
    m.setBlockCarrier(true);
    m.apply();  // applies the certificate still shown, not an empty one
    EXPECT_EQ(m.appliedCertificate(), first_);
    EXPECT_EQ(store_.agentCertificate(), thumbprintBytes(first_));
}

TEST_F(OperatorSettingsTest, RefusedVerificationAppliesNothing) {
    OperatorSettingsModel m(nullptr, 0, &store_, verifier(false));
    m.choose(first_);
    m.apply();
    EXPECT_EQ(verifications_, 1);
    EXPECT_FALSE(m.applied());
    // After a refusal apply stays enabled, so the same choice can be tried again.
    EXPECT_TRUE(m.applyEnabled());
    EXPECT_FALSE(m.appliedCertificate());
    EXPECT_FALSE(store_.agentCertificate());
}

TEST_F(OperatorSettingsTest, ClearingAndApplyingDropsCertificateAndRightsTogether) {
    OperatorSettingsModel m(nullptr, 0, &store_, verifier());
    m.choose(first_);
    m.apply();
    ASSERT_TRUE(m.verification());
    m.clear();
    EXPECT_EQ(m.ownerText(), "Сертификат не выбран");
    EXPECT_FALSE(m.viewEnabled());
    EXPECT_TRUE(m.applyEnabled());
    m.setSaveSettings(false);  // clearing is written whatever this says
    m.apply();
    EXPECT_TRUE(m.applied());
    EXPECT_FALSE(m.appliedCertificate());
    EXPECT_FALSE(m.verification());
    // A cleared choice is stored as one zero byte, and the verifier is not called again.
    EXPECT_EQ(store_.agentCertificate(), std::string(1, '\0'));
    EXPECT_EQ(verifications_, 1);
}

TEST_F(OperatorSettingsTest, TogglingBlockCarrierReverifiesBeforeSaving) {
    OperatorSettingsModel m(first_, 0, &store_, verifier());
    m.setBlockCarrier(true);
    EXPECT_TRUE(m.applyEnabled());
    m.apply();
    // The unchanged certificate is verified anew, and the token comes from that fresh call.
    EXPECT_EQ(verifications_, 1);
    EXPECT_EQ(store_.blockCarrier(), 1u);
    EXPECT_EQ(m.verification()->authToken, "token-1");
}

TEST_F(OperatorSettingsTest, NotSavingOrUnopenableStoreStillApplies) {
    {
        OperatorSettingsModel m(nullptr, 0, &store_, verifier());
        m.choose(first_);
        m.setSaveSettings(false);
        m.apply();
        EXPECT_TRUE(m.applied());
        EXPECT_FALSE(store_.agentCertificate());
        EXPECT_FALSE(store_.blockCarrier());
    }
    // The store now refuses to open; apply still takes effect in the model and nothing is written.
    store_.opens = false;
    OperatorSettingsModel m(nullptr, 0, &store_, verifier());
    m.choose(first_);
    m.apply();
    EXPECT_TRUE(m.applied());
    EXPECT_EQ(m.appliedCertificate(), first_);
    EXPECT_FALSE(store_.agentCertificate());
}

TEST_F(OperatorSettingsTest, StartupReadsOnlyAWholeThumbprint) {
    struct Case {
        std::optional<std::string> agent;
        std::optional<std::uint32_t> block;
        bool thumbprint;
        std::uint32_t blockCarrier;
    };
    // A thumbprint is read only from exactly 20 bytes, and a single zero byte means cleared.
    // blockCarrier is read only when some certificate value exists and defaults to 1 when absent,
    // so {20 bytes, none} gives 1 while {none, 1} gives 0.
    const Case cases[] = {
        {std::nullopt, 1u, false, 0},          // no certificate value: blockCarrier not read
        {std::string(1, '\0'), 0u, false, 0},  // cleared
        {std::string(20, 'x'), std::nullopt, true, 1},
        {std::string(20, 'x'), 0u, true, 0},
        {std::string(19, 'x'), 1u, false, 1},
        {std::string(21, 'x'), 1u, false, 1},
    };
    for (const auto& c : cases) {
        MemoryOperatorSettingsStore s;
        s.agentCertificate_ = c.agent;
        s.blockCarrier_ = c.block;
        const auto stored = readOperatorSettings(s);
        EXPECT_EQ(stored.thumbprint.has_value(), c.thumbprint);
        EXPECT_EQ(stored.blockCarrier, c.blockCarrier);
    }
}

TEST_F(OperatorSettingsTest, StartupFindsAndVerifiesTheStoredCertificate) {
    auto op = test::makeOperatorCertificate(dir_);
    PersonalStore personal(dir_ / "my");
    const std::string key = [&] {
        std::ifstream in(op.keyFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // The key file's PEM text is imported with the certificate, so the personal store holds both.
    ASSERT_EQ(personal.add(*op.certificate, key), PersonalStore::ImportResult::Imported);

    MemoryOperatorSettingsStore s;
    s.agentCertificate_ = thumbprintBytes(op.certificate);
    OperatorState state = loadOperatorAtStartup(s, personal, verifier());
    ASSERT_TRUE(state.certificate);
    // The certificate is found by its stored thumbprint. blockCarrier was never stored and comes
    // back as 1.
    EXPECT_EQ(state.certificate->der(), op.certificate->der());
    EXPECT_TRUE(state.agentMode());
    EXPECT_EQ(state.blockCarrier, 1u);

    OperatorState refused = loadOperatorAtStartup(s, personal, verifier(false));
    EXPECT_FALSE(refused.certificate);
    EXPECT_FALSE(refused.verification);

    // The thumbprint of a certificate that was never imported finds nothing, so no certificate is
    // loaded.
    s.agentCertificate_ = thumbprintBytes(first_);  // not in the personal store
    EXPECT_FALSE(loadOperatorAtStartup(s, personal, verifier()).certificate);
}

TEST_F(OperatorSettingsTest, OwnerTextPrefersSurnameAndGivenName) {
    struct Case {
        std::vector<std::string> subject;
        std::string text;
    };
    // SN with GN wins over CN, and without GN the CN is used. O follows after a comma. Of two CNs
    // the later one shows, and with no name the text keeps an empty name before the comma.
    const std::vector<Case> cases = {
        {{"SN=Иванов", "GN=Иван", "CN=Иванов Иван"}, "Владелец: Иванов Иван"},
        {{"CN=Организация", "O=ООО Ромашка"}, "Владелец: Организация, ООО Ромашка"},
        {{"SN=Иванов", "CN=Иванов И.", "O=ООО"}, "Владелец: Иванов И., ООО"},
        {{"CN=Старое", "CN=Новое"}, "Владелец: Новое"},
        {{"O=Только организация"}, "Владелец: , Только организация"},
    };
    for (const auto& c : cases) {
        auto cert = test::makeOperatorCertificate(dir_, {.subject = c.subject}).certificate;
        EXPECT_EQ(operatorOwnerText(cert.get()), c.text);
    }
}

TEST_F(OperatorSettingsTest, ValidityTextUsesUtcDates) {
    // notBefore = now - 3600; check the fixed format on a known certificate instead of the clock.
    const std::string text = operatorValidityText(first_.get());
    ASSERT_TRUE(text.starts_with("Действителен с ")) << text;
    EXPECT_NE(text.find(" г. "), std::string::npos);
    EXPECT_NE(text.find(" UTC по "), std::string::npos);
    EXPECT_TRUE(text.ends_with(" UTC"));
    EXPECT_EQ(operatorValidityText(nullptr), "");
}

}  // namespace
}  // namespace quorvex
