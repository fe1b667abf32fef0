// quorvex-cli certificates and reminders against a software token holding
// certificates that end in 400, 25 and -3 days, and a journal that knows two
// more: one written onto a token that is not inserted, one since removed from
// the inserted token.
#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "FakeNotificationServer.h"
#include "common/OpenSslPtr.h"
#include "crypto/GostEngine.h"
#include "crypto/Thumbprint.h"
#include "journal/CertificateFacts.h"
#include "journal/EnrollmentJournal.h"
#include "support/GostTestCertificates.h"
#include "support/ScriptedInteraction.h"
#include "support/SoftTokenFixture.h"
#include "token/TokenObjects.h"
#include "token/TokenOperations.h"

namespace quorvex {
namespace {

namespace fs = std::filesystem;
// Seconds in a day; the end date is shifted in seconds, so -3 days becomes an offset of -259200
// seconds.
constexpr long kDay = 86400;

// Serializes a certificate to DER: i2d_X509 with a null output pointer allocates the buffer
// itself, which is copied into the string and then released with OPENSSL_free.
std::string derOf(X509* x509) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(x509, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

// A certificate of `owner` over `subjectKey` from a test CA, ending `days`
// days from now (negative: ended).
std::string issue(EVP_PKEY* caKey, EVP_PKEY* subjectKey, const std::string& owner, long serial, long days) {
    X509Ptr x(X509_new());
    // The value 2 means X.509 version 3, since the field counts from zero.
    X509_set_version(x.get(), 2);
    // The serial comes back in the listing as hex bytes: 0x401 lists as "0401", 0x3 as "03" and
    // 0x25 as "25".
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), serial);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(owner.c_str()), -1, -1, 0);
    X509_NAME_add_entry_by_txt(X509_get_issuer_name(x.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("УЦ «Острелин» (тест)"), -1, -1, 0);
    std::time_t now = std::time(nullptr);
    // Starts 400 days before now, so each certificate is already valid whatever its end.
    X509_time_adj_ex(X509_getm_notBefore(x.get()), -400, 0, &now);
    // Ends `days` whole days from the same moment; with -3 the end lies 259200 seconds in the
    // past, which the listing reports as daysLeft -3 and expired.
    X509_time_adj_ex(X509_getm_notAfter(x.get()), 0, days * kDay, &now);
    X509_set_pubkey(x.get(), subjectKey);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can only return from a void
    // function and this one returns the DER.
    EXPECT_GT(X509_sign(x.get(), caKey, EVP_get_digestbyname("md_gost12_256")), 0);
    return derOf(x.get());
}

// Fixture: a private state folder, one soft token holding three certificates (two beside their key
// pairs, one alone), and an enrollment journal with three entries, one of which repeats a
// certificate on the token.
class CertificatesCli : public testing::Test {
protected:
    void SetUp() override {
        // GOST signing through OpenSSL needs the engine; without it no certificate here can be
        // issued.
        ASSERT_NE(gostEngine(), nullptr);
        // mkdtemp replaces the XXXXXX in place, so afterwards the array holds the created folder's
        // name.
        char pattern[] = "/tmp/quorvex-state-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // Pointing XDG_STATE_HOME here keeps the journal and the reminders file (checked under
        // state_/quorvex) inside this temporary folder.
        state_ = pattern;
        ::setenv("XDG_STATE_HOME", state_.c_str(), 1);

        // 0x0A1B2C3D is 169552957 in decimal; the journal entries written below for the inserted
        // token use 0169552957, and the listing reports those entries as on an inserted token.
        tokens.createToken(TokenFamily::Rutoken, {"--serial", "0A1B2C3D"});
        ConnectorList connectors;
        ASSERT_TRUE(loadConnectors(connectors));
        auto listed = enumerateTokens(connectors);
        // Exactly one token must be visible, or the listing expectations cannot hold.
        ASSERT_EQ(listed.size(), 1u);
        auto connector = findConnector(connectors, TokenFamily::Rutoken);
        {
            // The session lives in its own block so that it is closed before the connectors are
            // unloaded below.
            TokenSession session(*connector, listed[0]->slot);
            test::ScriptedInteraction ui;
            ASSERT_TRUE(session.login(ui));
            // Makes a key pair under `container`, reads its public key back as DER
            // SubjectPublicKeyInfo, issues a certificate over it and stores that certificate under
            // the same label, so the certificate sits beside its keys; the DER is kept in `ders`.
            const auto keyed = [&](const std::string& container, const std::string& owner, long serial,
                                   long days) {
                auto keys =
                    generateKeyPair(*connector, kGost2012_256, session.handle(), container, container);
                ASSERT_TRUE(keys);
                auto info = readPublicKeyInfo(*connector, kGost2012_256, session.handle(), keys->publicKey);
                ASSERT_TRUE(info);
                const auto* p = reinterpret_cast<const unsigned char*>(info->data());
                // d2i_PUBKEY advances p past what it parsed; the buffer in info itself is left as
                // it is.
                EvpPkeyPtr publicKey(d2i_PUBKEY(nullptr, &p, static_cast<long>(info->size())));
                ASSERT_TRUE(publicKey);
                const std::string der = issue(ca.get(), publicKey.get(), owner, serial, days);
                ASSERT_TRUE(createCertificateObject(*connector, session.handle(), container, container, der));
                ders.push_back(der);
            };
            // ders[0]: ends in 400 days, has its key pair, and is also recorded in the journal
            // below, so it lists as seen in both places.
            keyed("KWQ-000401-000", "Иванов Иван Иванович", 0x401, 400);
            // ders[1]: ends in 25 days; it is the only certificate that has not ended and falls
            // inside a 30-day reminder threshold.
            keyed("KWQ-000025-000", "Петров Петр Петрович", 0x25, 25);
            // Only the certificate: its key is elsewhere.
            auto foreign = test::makeGostKey(kGost2012_256);
            // ders[2]: signed over a key made off the token, so the token holds no matching pair
            // and the listing reports keyPair false.
            const std::string old = issue(ca.get(), foreign.get(), "Сидоров Сидор Сидорович", 0x3, -3);
            ASSERT_TRUE(createCertificateObject(*connector, session.handle(), "KWQ-000003-000",
                                                "KWQ-000003-000", old));
            ders.push_back(old);
        }
        // The enumerated token entries are dropped before the connectors they came from are
        // unloaded.
        listed.clear();
        unloadConnectors(connectors);

        // The journal: the 400-day certificate, one removed from this token
        // since, and one on a token that is not inserted.
        auto other = test::makeGostKey(kGost2012_256);
        ders.push_back(issue(ca.get(), other.get(), "Кузнецова Анна Сергеевна", 0x200, 200));
        ders.push_back(issue(ca.get(), other.get(), "Смирнов Олег Игоревич", 0x60, 60));
        EnrollmentJournal journal(EnrollmentJournal::defaultDirectory());
        // Same certificate and container as on the token: the listing merges the two by thumbprint
        // into one entry seen in both places.
        record(journal, ders[0], "Rutoken ECP", "0169552957", "KWQ-000401-000");
        // Recorded for the inserted token's serial but absent from that token: listed from the
        // journal with inserted true.
        record(journal, ders[3], "Rutoken ECP", "0169552957", "KWQ-000200-000");
        // A token that is never created: listed from the journal with inserted false and keyPair
        // null.
        record(journal, ders[4], "JaCarta GOST 2.0", "4A43000000000001", "KWQ-000060-000");
    }

    void TearDown() override {
        ::unsetenv("XDG_STATE_HOME");
        std::error_code ignored;
        // Removal errors are ignored so that tear-down never fails the test.
        fs::remove_all(state_, ignored);
    }

    // Writes one enrollment as the journal holds it: a keys-made event naming token and container,
    // then a certificate-written event carrying facts read from the DER, both under one fresh id.
    // The listing takes owner, dates and serial for journal-only entries from these facts.
    static void record(EnrollmentJournal& journal, const std::string& der, const std::string& model,
                       const std::string& serial, const std::string& container) {
        const std::string id = EnrollmentJournal::newId();
        JournalEvent keys;
        keys.step = EnrollmentStep::KeysMade;
        keys.container = container;
        keys.tokenModel = model;
        keys.tokenSerial = serial;
        ASSERT_TRUE(journal.append(id, keys));
        JournalEvent written;
        written.step = EnrollmentStep::CertificateWritten;
        recordCertificateFacts(*Certificate::fromDer(der), written);
        ASSERT_TRUE(journal.append(id, written));
    }

    // Hex thumbprint of ders[i], in the form the JSON listing uses.
    std::string thumbprint(std::size_t i) const { return thumbprintHex(thumbprintOfDer(ders[i])); }

    test::SoftTokenFixture tokens;
    // Members are built in declaration order before SetUp runs, so the CA key already exists when
    // SetUp issues certificates.
    EvpPkeyPtr ca = test::makeGostKey(kGost2012_256);
    // 400 days, 25 days, -3 days (on the token); 200 and 60 days (journal only).
    std::vector<std::string> ders;
    std::string state_;
};

TEST_F(CertificatesCli, ListsTokenAndJournalMergedByThumbprint) {
    const auto run = test::runCli({"certificates", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    // Five entries: three from the token plus two journal-only ones; the 400-day certificate
    // appears once although both sources know it.
    ASSERT_EQ(json.size(), 5u) << run.out;
    // The soonest end first.
    EXPECT_EQ(json[0]["owner"], "Сидоров Сидор Сидорович");
    EXPECT_EQ(json[0]["daysLeft"], -3);
    EXPECT_EQ(json[0]["expired"], true);
    EXPECT_EQ(json[0]["keyPair"], false);
    EXPECT_EQ(json[0]["seen"], "token");
    // "03" is the 0x3 serial as a single hex byte.
    EXPECT_EQ(json[0]["serial"], "03");
    EXPECT_EQ(json[1]["owner"], "Петров Петр Петрович");
    EXPECT_EQ(json[1]["daysLeft"], 25);
    EXPECT_EQ(json[1]["expired"], false);
    EXPECT_EQ(json[1]["keyPair"], true);
    EXPECT_EQ(json[1]["container"], "KWQ-000025-000");
    EXPECT_EQ(json[1]["issuer"], "УЦ «Острелин» (тест)");
    EXPECT_EQ(json[1]["token"],
              (nlohmann::json{{"model", "Rutoken ECP"}, {"serial", "0169552957"}, {"inserted", true}}));
    // What only the journal knows: one no longer on the inserted token, one
    // on a token that is not inserted.
    EXPECT_EQ(json[2]["owner"], "Смирнов Олег Игоревич");
    EXPECT_EQ(json[2]["daysLeft"], 60);
    EXPECT_EQ(json[2]["seen"], "journal");
    EXPECT_EQ(json[2]["thumbprint"], thumbprint(4));
    EXPECT_EQ(json[2]["serial"], "60");
    EXPECT_EQ(json[2]["issuer"], "УЦ «Острелин» (тест)");
    EXPECT_EQ(json[2]["container"], "KWQ-000060-000");
    EXPECT_EQ(
        json[2]["token"],
        (nlohmann::json{{"model", "JaCarta GOST 2.0"}, {"serial", "4A43000000000001"}, {"inserted", false}}));
    // Null rather than false: for a token that is not inserted, whether the key pair exists cannot
    // be checked.
    EXPECT_TRUE(json[2]["keyPair"].is_null());
    EXPECT_EQ(json[3]["owner"], "Кузнецова Анна Сергеевна");
    EXPECT_EQ(json[3]["daysLeft"], 200);
    EXPECT_EQ(json[3]["seen"], "journal");
    EXPECT_EQ(json[3]["container"], "KWQ-000200-000");
    EXPECT_EQ(json[3]["token"]["inserted"], true);
    // Passes only when validTo is exactly 19 characters of date and time followed by Z, with no
    // fractional seconds and no offset.
    EXPECT_EQ(json[3]["validTo"], json[3]["validTo"].get<std::string>().substr(0, 19) + "Z");
    EXPECT_EQ(json[4]["owner"], "Иванов Иван Иванович");
    EXPECT_EQ(json[4]["daysLeft"], 400);
    EXPECT_EQ(json[4]["seen"], "both");
    EXPECT_EQ(json[4]["thumbprint"], thumbprint(0));
    // 0x401 needs two bytes, so it lists with a leading zero.
    EXPECT_EQ(json[4]["serial"], "0401");

    // The same as text, in Russian.
    const auto text = test::runCli({"certificates"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Петров Петр Петрович\n"
                            "  Издатель: УЦ «Острелин» (тест)\n"
                            "  Серийный номер: 25\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("(осталось 25 дн.)\n"
                            "  Ключевой носитель: Rutoken ECP 0169552957\n"
                            "  Контейнер: KWQ-000025-000\n"
                            "  Ключевая пара на носителе: есть\n"
                            "  Где найден: на ключевом носителе\n"),
              std::string::npos)
        << text.out;
    // Only the prefix of the expired wording is checked; the date after it changes from run to
    // run.
    EXPECT_NE(text.out.find("  Срок действия сертификата истек "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  Где найден: на ключевом носителе и в журнале\n"), std::string::npos)
        << text.out;
}

TEST_F(CertificatesCli, ExpiringExitsOneWhenSomeEndAndZeroWhenNone) {
    // One run: the extra arguments, the expected exit code, and the owners expected in the JSON in
    // their listed order.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> owners;
    };
    // The bound includes its end, and ended certificates always count: 30 takes -3 and 25, 0 takes
    // only -3, 400 takes all five including the 400-day one. --token narrows the list to one
    // token, named by serial or by model and serial in lower case, including a token known only
    // from the journal.
    const Case cases[] = {
        {{"--expiring", "30"}, 1, {"Сидоров Сидор Сидорович", "Петров Петр Петрович"}},
        {{"--expiring", "0"}, 1, {"Сидоров Сидор Сидорович"}},
        {{"--expiring", "400"},
         1,
         {"Сидоров Сидор Сидорович", "Петров Петр Петрович", "Смирнов Олег Игоревич",
          "Кузнецова Анна Сергеевна", "Иванов Иван Иванович"}},
        // The token that is not inserted, through the journal: nothing within 30 days, one within 60.
        {{"--expiring", "30", "--token", "4A43000000000001"}, 0, {}},
        {{"--expiring", "60", "--token", "4A43000000000001"}, 1, {"Смирнов Олег Игоревич"}},
        {{"--expiring", "30", "--token", "rutoken ecp 0169552957"},
         1,
         {"Сидоров Сидор Сидорович", "Петров Петр Петрович"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"certificates", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const auto run = test::runCli(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Parsed without exceptions, so unparsable output shows up as a failed owner comparison
        // instead of aborting the loop.
        const auto json = nlohmann::json::parse(run.out, nullptr, false);
        std::vector<std::string> owners;
        for (const auto& entry : json) owners.push_back(entry["owner"]);
        EXPECT_EQ(owners, c.owners) << run.out;
    }
    // In text mode an empty result prints nothing on standard output, explains itself on standard
    // error and still exits 0.
    const auto none = test::runCli({"certificates", "--expiring", "30", "--token", "4A43000000000001"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "Сертификатов, срок действия которых истекает в ближайшие 30 дн., нет.\n");
    // Usage errors exit 2: a negative or non-numeric day count, --expiring together with --notify,
    // and --notify together with --json.
    for (const auto& bad : {std::vector<std::string>{"--expiring", "-1"},
                            {"--expiring", "soon"},
                            {"--expiring", "30", "--notify", "30"},
                            {"--notify", "30", "--json"}}) {
        std::vector<std::string> args = {"certificates"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(test::runCli(args).exitCode, 2) << testing::PrintToString(args);
    }
}

TEST_F(CertificatesCli, NotifiesEachThresholdOnceOnTheSessionBus) {
    // The fake server takes the place of the notification service on the session bus; the program
    // finds it through DBUS_SESSION_BUS_ADDRESS.
    test::FakeNotificationServer server;
    ASSERT_TRUE(server.running());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", server.address().c_str(), 1);
    // Two identical runs: the second must find the 30-day reminder already remembered and send
    // nothing more.
    const auto first = test::runCli({"certificates", "--notify", "30"});
    const auto second = test::runCli({"certificates", "--notify", "30"});
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(first.out + second.out, "");
    // The 25-day certificate once; the ended one and the distant ones never.
    const auto calls = server.calls();
    // One call across both runs: the 25-day certificate once; the ended one and those ending in 60
    // days or later fall outside 30.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appName, "Quorvex");
    EXPECT_EQ(calls[0].summary, "Срок действия сертификата истекает через 25 дн.");
    EXPECT_NE(calls[0].body.find("Владелец: Петров Петр Петрович.\nСертификат действителен до "),
              std::string::npos)
        << calls[0].body;
    EXPECT_NE(
        calls[0].body.find("(ключевой носитель Rutoken ECP 0169552957).\n"
                           "Обратитесь в УЦ «Острелин» за новым маркером доступа: тел. +7 (495) 100-20-30."),
        std::string::npos)
        << calls[0].body;

    // Remembered where only the user reads it.
    const fs::path file = fs::path(state_) / "quorvex" / "reminders.json";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Permission bits 0600: read and write for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto saved = nlohmann::json::parse(std::ifstream(file));
    // Keyed by the certificate's thumbprint, holding the list of thresholds already notified for
    // it.
    EXPECT_EQ(saved[thumbprint(1)], (nlohmann::json{30}));
}

TEST_F(CertificatesCli, WithoutASessionBusTheReminderIsPrinted) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvex-bus", 1);
    const auto run = test::runCli({"certificates", "--notify", "30"});
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "Сеанс D-Bus не найден: напоминания выводятся на стандартный вывод.\n");
    // rfind at position 0 returning 0 means standard output starts with the reminder.
    EXPECT_EQ(run.out.rfind(
                  "Срок действия сертификата истекает через 25 дн.\nВладелец: Петров Петр Петрович.\n", 0),
              0u)
        << run.out;
}

// Without a home folder there is no journal to list and nowhere to remember
// reminders: both said, neither written relative to where the command runs.
TEST_F(CertificatesCli, WithoutAHomeFolderSaysSoAndWritesNothingWhereItRuns) {
    // HOME is kept to be restored afterwards; if it was unset, it stays unset.
    const std::string home = ::getenv("HOME") ? ::getenv("HOME") : "";
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvex-bus", 1);
    // Both runs see neither HOME nor XDG_STATE_HOME, and an unreachable bus so that the reminder
    // goes to standard output.
    const auto listing = test::runCli({"certificates"});
    const auto reminders = test::runCli({"certificates", "--notify", "30"});
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    const std::string noJournal =
        "Журнал заявок не ведется: домашняя папка не задана (не заданы переменные HOME и XDG_STATE_HOME).\n";
    // Exit 1 for the missing journal, yet the token's certificates are still printed.
    EXPECT_EQ(listing.exitCode, 1);
    EXPECT_EQ(listing.err.rfind(noJournal, 0), 0u) << listing.err;
    // The token's certificates are still listed.
    EXPECT_NE(listing.out.find("Петров Петр Петрович"), std::string::npos) << listing.out;
    EXPECT_EQ(reminders.exitCode, 1);
    EXPECT_NE(reminders.err.find("Папка состояния пользователя не найдена: напоминания будут повторяться.\n"),
              std::string::npos)
        << reminders.err;
    EXPECT_NE(reminders.out.find("Срок действия сертификата истекает через 25 дн."), std::string::npos);
    // The child inherits the test's working folder, so anything the program wrote relative to it
    // would show up here.
    EXPECT_FALSE(fs::exists("reminders.json"));
    EXPECT_FALSE(fs::exists("quorvex"));
}

}  // namespace
}  // namespace quorvex
