// quorvex-cli request / certificate end to end: the reference request system,
// the software token and the real program, driven only through its arguments
// and standard input, as a script would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "CliRunner.h"
#include "crypto/Certificate.h"
#include "crypto/PersonalStore.h"
#include "journal/EnrollmentJournal.h"
#include "support/ReqsysPeer.h"
#include "support/SoftTokenFixture.h"

namespace quorvex::test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A missing file reads as an empty string, which the form checks rely on.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* kPin = "11223344";  // not the factory PIN: the prompt is asked
// Printed on standard error while the program waits for the code; waitFor counts its occurrences.
constexpr const char* kSmsPrompt = "Введите полученный СМС-код для продолжения";

class EnrollmentCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.running());
        // Named by process and test, so different tests never share a folder.
        folder =
            fs::temp_directory_path() / ("quorvex-cli-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        // The enrollment journal of this test alone.
        ASSERT_EQ(::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1), 0);
        // Only the Rutoken library is installed; its token has a PIN of its own.
        tokens.uninstall(TokenFamily::JaCarta);
        tokens.uninstall(TokenFamily::Esmart);
        // The user PIN kPin has to arrive on standard input; each run here that logs in sends it.
        tokenName = tokens.createToken(TokenFamily::Rutoken, {"--slot", "0", "--user-pin", kPin});
    }
    void TearDown() override {
        ::unsetenv("XDG_STATE_HOME");
        fs::remove_all(folder);
    }

    // Sets the member marker that typeSmsCode, markerState and request all use, so it has to be
    // called before them.
    std::string newMarker(MarkerSpec params = {}) {
        marker = peer.createMarker(params);
        return marker;
    }
    // The applicant reads the code the request system just sent and types it.
    void typeSmsCode(CliSession& session, int prompt = 1) {
        ASSERT_TRUE(session.waitFor(kSmsPrompt, prompt)) << session.finish().err;
        typedCodes.push_back(peer.latestSmsCode(marker).value_or(""));
        session.send(typedCodes.back());
    }
    // "request" for an applicant who types the PIN and the code.
    CliRun request(std::vector<std::string> extra = {}) {
        // --yes skips the review question and --pin-stdin takes the PIN as the first input line,
        // so the PIN is written before the SMS prompt appears.
        std::vector<std::string> args = {"request", "--marker", marker, "--yes", "--pin-stdin"};
        args.insert(args.end(), extra.begin(), extra.end());
        CliSession session(args);
        session.send(kPin);
        typeSmsCode(session);
        // finish closes standard input after the code, so any later question gets end of file.
        return session.finish();
    }
    std::string journalFile() { return readFile(folder / "state" / "quorvex" / "enrollments.jsonl"); }
    // Lists the journal as JSON; parsing does not throw, so bad output fails the caller's checks
    // instead.
    nlohmann::json journal(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"journal", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto run = runCli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return nlohmann::json::parse(run.out, nullptr, false);
    }
    // The states seen in these tests are new, submitted, issued and retired.
    std::string markerState() { return peer.markerRecord(marker)["st.state"]; }
    // Objects whose label (and identifier) is `label`.
    std::size_t objectsLabelled(const std::string& label) {
        std::string out;
        tokens.tokenctl(TokenFamily::Rutoken, {"objects", "--name", tokenName}, &out);
        std::istringstream lines(out);
        std::size_t n = 0;
        for (std::string line; std::getline(lines, line);)
            if (contains(line, "\t" + label + "\t")) ++n;
        return n;
    }
    std::size_t objectCount() {
        std::string out;
        tokens.tokenctl(TokenFamily::Rutoken, {"objects", "--name", tokenName}, &out);
        // Counts newline characters in the listing; compared with a count taken earlier or with
        // zero.
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    }
    static std::string containerOf(const CliRun& run) {
        const auto at = run.out.find("container=");
        if (at == std::string::npos) return {};
        // 10 is the length of "container=", so "container=KWQ-1\n" yields "KWQ-1"; without a
        // newline the rest of the output is taken.
        return run.out.substr(at + 10, run.out.find('\n', at) - at - 10);
    }

    ReqsysPeer peer;
    SoftTokenFixture tokens;
    std::string tokenName;
    std::string marker;
    std::vector<std::string> typedCodes;
    fs::path folder;
};

TEST_F(EnrollmentCli, ApplicantRequestsThenCollectsTheCertificateLater) {
    newMarker();
    const fs::path requestForm = folder / "request.html";
    // --form saves the rendered request form to the given file.
    auto sent = request({"--form", requestForm.string()});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_FALSE(contains(sent.err, "Ошибка")) << sent.err;
    EXPECT_TRUE(contains(sent.err, "Данные запроса пользователя\n  Номер заявки: "));
    EXPECT_TRUE(contains(sent.err, "  Общее имя: Иванов Иван Иванович\n"));
    EXPECT_TRUE(contains(sent.err,
                         "Внимание: Запрос сформирован, подписан и передан в систему заявок.\n"
                         "Ожидайте сообщения о готовности сертификата.\n"));
    const std::string container = containerOf(sent);
    // Container names start with KWQ-, and the peer records the same name.
    ASSERT_EQ(container.rfind("KWQ-", 0), 0u) << sent.out;
    EXPECT_EQ(peer.markerRecord(marker)["st.container"], container);
    EXPECT_TRUE(contains(readFile(requestForm), "<html")) << "the request form was not saved";
    EXPECT_EQ(markerState(), "submitted");

    // The peer issues the certificate for the sent request; the certificate verb then writes it
    // next to the keys.
    ASSERT_TRUE(peer.issueCertificate(marker));
    const fs::path certificateForm = folder / "certificate.html";
    CliSession session(
        {"certificate", "--marker", marker, "--pin-stdin", "--form", certificateForm.string()});
    session.send(kPin);  // asked before the form: the write is proven possible first
    typeSmsCode(session);
    auto written = session.finish();
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_FALSE(contains(written.err, "Ошибка")) << written.err;
    EXPECT_TRUE(contains(written.err, "Внимание: Сертификат успешно записан на ключевой носитель.\n"));
    EXPECT_FALSE(readFile(certificateForm).empty());
    EXPECT_EQ(objectsLabelled(container), 3u);  // certificate next to both keys
    EXPECT_EQ(markerState(), "retired");

    // A scripted resend: the sms-code verb.
    EXPECT_EQ(runCli({"sms-code", "--marker", marker}).exitCode, 1);  // the marker is retired
}

TEST_F(EnrollmentCli, WrongSmsCodeIsReportedAndAnotherCodeFromTheTerminalIsTried) {
    newMarker();
    // Out of codes: the form is given up and the request is not sent.
    auto refused = runCli({"request", "--marker", marker, "--yes", "--pin-stdin", "--sms-code", "000000"},
                          std::string(kPin) + "\n");
    // Only the PIN is on standard input, so after the wrong code from --sms-code nothing else can
    // be typed; the run exits 1 and the marker stays new.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "Ошибка: Неверный СМС-код\n")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "Внимание: Документ не был подписан и отправлен.\n"));
    EXPECT_EQ(markerState(), "new");

    // The right code typed at the prompt after the refusal is taken.
    CliSession session({"request", "--marker", marker, "--yes", "--pin-stdin", "--sms-code", "000000"});
    session.send(kPin);
    typeSmsCode(session);
    auto accepted = session.finish();
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    // The wrong-code error starts where the last error line starts: it appears once and no other
    // error follows it.
    EXPECT_EQ(accepted.err.find("Ошибка: Неверный СМС-код\n"), accepted.err.rfind("Ошибка: "));  // once
    EXPECT_EQ(markerState(), "submitted");
}

TEST_F(EnrollmentCli, TokenThatDoesNotHoldTheKeyIsRefused) {
    newMarker();
    auto sent = request();
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    ASSERT_TRUE(peer.issueCertificate(marker));

    // A fresh token in the same slot holds none of the keys the request was made with, and it
    // keeps its default PIN.
    tokens.remove(TokenFamily::Rutoken, tokenName);
    tokenName = tokens.createToken(TokenFamily::Rutoken, {"--slot", "0"});
    auto certificate = runCli({"certificate", "--marker", marker, "--sms-code", "123456"});
    EXPECT_EQ(certificate.exitCode, 1);
    EXPECT_TRUE(contains(certificate.err,
                         "Ошибка: Ключевой контейнер, соответствующий сертификату, не обнаружен.\n"
                         "Вставьте требуемый ключевой носитель и повторите операцию.\n"))
        << certificate.err;
    // Refused before anything reaches the peer's set_certificate, so the marker stays issued.
    EXPECT_TRUE(peer.requests("/a/set_certificate").empty());
    EXPECT_EQ(markerState(), "issued");
}

TEST_F(EnrollmentCli, OperatorEnrollsWithAutomaticIssueAndNoSmsCode) {
    auto identity = peer.createOperator();
    const fs::path store = folder / "store";
    // The operator's certificate and key go into a personal store inside the test folder, which
    // the run finds through QUORVEX_PERSONAL_STORE.
    ASSERT_EQ(::setenv("QUORVEX_PERSONAL_STORE", store.c_str(), 1), 0);
    auto certificate = Certificate::fromFile(identity.certificateFile);
    ASSERT_TRUE(certificate);
    ASSERT_EQ(PersonalStore(store).add(*certificate, readFile(identity.keyFile)),
              PersonalStore::ImportResult::Imported);

    // Automatic issue with operator rights: one run requests and writes the certificate without
    // any SMS code.
    newMarker({.autoIssue = true, .rights = "operator"});
    const fs::path certificateForm = folder / "certificate.html";
    // Two PINs on standard input: the request and the certificate step each take one.
    auto run = runCli({"request", "--marker", marker, "--operator", identity.thumbprint, "--yes",
                       "--pin-stdin", "--certificate-form", certificateForm.string()},
                      std::string(kPin) + "\n" + kPin + "\n");
    ::unsetenv("QUORVEX_PERSONAL_STORE");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "Оператор: Оператор Тестовый\n"));
    EXPECT_FALSE(contains(run.err, "СМС")) << run.err;
    EXPECT_TRUE(contains(run.err, "Производится выпуск сертификата."));
    EXPECT_TRUE(contains(run.err, "Внимание: Сертификат успешно записан на ключевой носитель.\n"));
    EXPECT_FALSE(readFile(certificateForm).empty());
    EXPECT_EQ(objectsLabelled(containerOf(run)), 3u);
    EXPECT_EQ(markerState(), "retired");
    auto sent = peer.requests("/a/set_request");
    ASSERT_EQ(sent.size(), 1u);
    // The request is sent signed and carries no code field.
    EXPECT_TRUE(sent[0].field("request_signed"));
    EXPECT_FALSE(sent[0].field("code"));
}

// Step names of one journal record, in order.
std::vector<std::string> stepsOf(const nlohmann::json& record) {
    std::vector<std::string> steps;
    for (const auto& step : record["steps"]) steps.push_back(step["step"]);
    return steps;
}

// A signal at the SMS prompt ends the run through its cancel path: the form
// file goes, the keys of the unsent request go in the same login, and the
// exit code is the signal's. kill -9 leaves the keys: the next run points to
// "journal clean", which offers them for removal.
TEST_F(EnrollmentCli, ASignalAtTheSmsPromptCancelsAndKillLeavesKeysForJournalClean) {
    // The rendered form (full name, INN, SNILS) sits in the temporary folder while the code is awaited.
    const fs::path scratch = folder / "tmp";
    fs::create_directories(scratch);
    // TMPDIR is put back after the loop, or unset if it was unset.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", scratch.c_str(), 1);
    const std::size_t before = objectCount();
    const struct {
        int signal;
        int exitCode;
        bool keysLeft;
    } cases[] = {{SIGTERM, 143, false}, {SIGINT, 130, false},  {SIGHUP, 129, false},
                 {SIGUSR1, 138, false}, {SIGUSR2, 140, false}, {SIGKILL, -1, true}};
    std::vector<std::string> left;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        newMarker();
        CliSession session({"request", "--marker", marker, "--yes", "--pin-stdin"});
        session.send(kPin);
        ASSERT_TRUE(session.waitFor(kSmsPrompt)) << session.finish().err;
        bool formThere = false;
        // A form file in the scratch folder shows the run is at the prompt with the form written
        // out.
        for (const auto& entry : fs::directory_iterator(scratch))
            formThere = formThere || entry.path().extension() == ".html";
        EXPECT_TRUE(formThere) << "the detector: the form is in the temporary folder during the prompt";
        session.signal(c.signal);
        // Standard input stays open until the break-off is said: an end of
        // input first would be the user's own giving up.
        if (!c.keysLeft) {
            EXPECT_TRUE(session.waitFor("Операция прервана."));
        }
        const CliRun run = session.finish();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        auto listed = journal();
        ASSERT_FALSE(listed.empty());
        const auto steps = stepsOf(listed.back());
        // The killed run's record ends at keys-made; its container is saved and the scratch folder
        // emptied so the next case's empty-folder check sees only its own files.
        if (c.keysLeft) {
            EXPECT_EQ(steps,
                      (std::vector<std::string>{"description-fetched", "keys-generating", "keys-made"}));
            left.push_back(listed.back()["container"]);
            for (const auto& entry : fs::directory_iterator(scratch)) fs::remove(entry.path());
            continue;
        }
        // The cancel path removed the form file and, in the same login, the keys.
        EXPECT_TRUE(fs::is_empty(scratch));
        EXPECT_EQ(objectCount(), before) << run.err;
        EXPECT_TRUE(containerOf(run).empty()) << "no keys, no container line";
        EXPECT_EQ(steps.back(), "failed");
        // keys-removed comes right before failed.
        EXPECT_EQ(steps[steps.size() - 2], "keys-removed");
        // Recorded as a break-off, not as a form the user chose not to sign.
        EXPECT_EQ(listed.back()["steps"].back().value("failureText", ""), "Операция прервана.");
        EXPECT_TRUE(contains(run.err, "Операция прервана.")) << run.err;
        EXPECT_FALSE(contains(run.err, "Документ не был подписан")) << run.err;
    }
    old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
    // Only the killed run left keys: one pair, two objects.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(objectsLabelled(left[0]), 2u);

    // The next run on that token points to the clean-up...
    newMarker();
    // The input is the PIN and a "н" line; only the clean-up hint in the output is checked.
    auto next = runCli({"request", "--marker", marker, "--pin-stdin"}, std::string(kPin) + "\nн\n");
    EXPECT_TRUE(contains(next.err,
                         "остались ключи неотправленных запросов: 1. Удалить их: quorvex-cli journal "
                         "clean"))
        << next.err;
    // ...which lists them, asks once, takes the PIN once and removes them.
    auto declined = runCli({"journal", "clean", "--pin-stdin"}, "н\n");
    EXPECT_EQ(declined.exitCode, 3) << declined.err;
    EXPECT_TRUE(contains(declined.err, left[0])) << declined.err;
    EXPECT_EQ(objectsLabelled(left[0]), 2u);
    // With --yes the PIN is the only input line.
    auto cleaned = runCli({"journal", "clean", "--yes", "--pin-stdin"}, std::string(kPin) + "\n");
    EXPECT_EQ(cleaned.exitCode, 0) << cleaned.err;
    EXPECT_TRUE(contains(cleaned.err, "Ключи неотправленных запросов удалены: 1.")) << cleaned.err;
    EXPECT_EQ(objectsLabelled(left[0]), 0u);
    EXPECT_EQ(objectCount(), before);
    // Nothing left to remove: exits 0 with no PIN given.
    auto again = runCli({"journal", "clean", "--yes"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(contains(again.err, "нет ключей неотправленных запросов")) << again.err;
}

// Interrupted while the token makes the key pair (each token call slowed
// down): SIGTERM lets the run finish the call and then remove the keys;
// kill -9 leaves the container named in the journal for "journal clean".
TEST_F(EnrollmentCli, InterruptedKeyGenerationLeavesNothingUnaccountedFor) {
    const std::size_t before = objectCount();
    // Each token call is delayed by 150000 microseconds (0.15 s), so the signal lands while keys
    // are being made.
    tokens.setModule(TokenFamily::Rutoken, {"call-delay-us=150000"});
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGTERM, 143}, {SIGKILL, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        newMarker();
        CliSession session({"request", "--marker", marker, "--yes", "--pin-stdin"});
        session.send(kPin);
        ASSERT_TRUE(session.waitFor("Производится генерация ключей")) << session.finish().err;
        session.signal(c.signal);
        const CliRun run = session.finish();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // After SIGKILL nothing is checked on the token; the clean-up below must still bring the
        // object count back.
        if (c.signal == SIGKILL) continue;
        EXPECT_EQ(objectCount(), before);
        EXPECT_TRUE(containerOf(run).empty());
    }
    tokens.setModule(TokenFamily::Rutoken, {"call-delay-us=0"});
    auto cleaned = runCli({"journal", "clean", "--yes", "--pin-stdin"}, std::string(kPin) + "\n");
    EXPECT_EQ(cleaned.exitCode, 0) << cleaned.err;
    EXPECT_EQ(objectCount(), before);
    // Neither case got as far as sending a request.
    EXPECT_TRUE(peer.requests("/a/set_request").empty());
}

// Every output file is checked before a key is made; one that cannot be
// written is a failure (1) with its reason, never a success or a cancel.
TEST_F(EnrollmentCli, OutputFilesThatCannotBeWrittenFailBeforeAnyKey) {
    const std::size_t before = objectCount();
    // A file in a folder that does not exist, a directory, and /dev/full, which exists but is not
    // a regular file.
    const std::string missing = (folder / "no-such-folder" / "form.html").string();
    const std::string aFolder = folder.string();
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"request", "--form", missing}, "не существует"},
        {{"request", "--form", aFolder}, "это папка"},
        {{"request", "--form", "/dev/full"}, "это не обычный файл"},
        {{"request", "--certificate-form", missing}, "не существует"},
        {{"certificate", "--form", aFolder}, "это папка"},
        {{"render", "--request", "REQ", "--html", missing}, "не существует"},
        {{"render", "--request", "REQ", "--html", (folder / "ok.html").string(), "--xml", "/dev/full"},
         "это не обычный файл"},
        {{"make-request", "--marker-file", "DESC", "--slot", "0", "--out", aFolder}, "это папка"},
    };
    for (const auto& c : cases) {
        newMarker();
        std::vector<std::string> args = c.args;
        // REQ and DESC become paths in the test folder that this test never creates, so the write
        // check has to report its failure first.
        for (auto& a : args) {
            if (a == "REQ") a = (folder / "request.der").string();
            if (a == "DESC") a = (folder / "description.xml").string();
        }
        // The two enrollment verbs need the marker and their usual arguments to reach the output
        // check.
        if (args[0] == "request" || args[0] == "certificate")
            args.insert(args.end(), {"--marker", marker, "--yes", "--pin-stdin"});
        SCOPED_TRACE(args[0] + " " + args[1]);
        auto run = runCli(args, std::string(kPin) + "\n");
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_TRUE(contains(run.err, "Не удалось записать файл ")) << run.err;
        EXPECT_TRUE(contains(run.err, c.reason)) << run.err;
        // No key was made in any case.
        EXPECT_EQ(objectCount(), before);
    }
    // The peer was never asked for the subject and never sent a request.
    EXPECT_TRUE(peer.requests("/a/set_request").empty());
    EXPECT_TRUE(peer.requests("/a/get_subject").empty());
}

// A marker whose request went out is refused with the way on; --again
// removes the earlier keys and starts over.
TEST_F(EnrollmentCli, RequestOnASentMarkerRefusesUnlessAgain) {
    newMarker();
    auto first = request();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string container = containerOf(first);

    auto refused = runCli({"request", "--marker", marker, "--yes", "--pin-stdin"}, std::string(kPin) + "\n");
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    // The refusal names the earlier container and points to the certificate verb; the earlier two
    // key objects stay.
    EXPECT_TRUE(contains(refused.err, container)) << refused.err;
    EXPECT_TRUE(contains(refused.err, "quorvex-cli certificate")) << refused.err;
    EXPECT_TRUE(containerOf(refused).empty());
    EXPECT_EQ(objectsLabelled(container), 2u);

    CliSession session({"request", "--marker", marker, "--yes", "--pin-stdin", "--again"});
    session.send(kPin);  // once: the new key pair is made in the login that removed the earlier keys
    typeSmsCode(session);
    auto again = session.finish();
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(containerOf(again), container);
    EXPECT_EQ(objectsLabelled(container), 0u);
    EXPECT_EQ(objectsLabelled(containerOf(again)), 2u);
    // Two requests reached the peer: the first one and the one made with --again.
    EXPECT_EQ(peer.requests("/a/set_request").size(), 2u);
}

TEST_F(EnrollmentCli, MarkerAndSmsCodeComeFromFilesOrStandardInput) {
    newMarker();
    const fs::path markerFile = folder / "marker.txt";
    // Leading spaces and a CRLF ending must be stripped for the file to give the same marker.
    std::ofstream(markerFile) << "  " << marker << "\r\n";
    const CliRun direct = runCli({"describe", "--marker", marker});
    ASSERT_EQ(direct.exitCode, 0) << direct.err;
    const CliRun fromFile = runCli({"describe", "--marker-file", markerFile.string()});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, direct.out);
    // "-" reads the marker from standard input.
    const CliRun fromStdin = runCli({"describe", "--marker-file", "-"}, marker + "\n");
    EXPECT_EQ(fromStdin.out, direct.out) << fromStdin.err;

    // The marker from standard input, then the PIN on the next line; a wrong code from a file.
    const fs::path codeFile = folder / "code.txt";
    std::ofstream(codeFile) << "000000\n";
    // The marker on the first input line and the PIN on the second; the code comes from the file.
    auto refused = runCli(
        {"request", "--marker-file", "-", "--yes", "--pin-stdin", "--sms-code-file", codeFile.string()},
        marker + "\n" + kPin + "\n");
    EXPECT_TRUE(contains(refused.err, "Неверный СМС-код")) << refused.err;

    // Giving both --marker and --marker-file is a usage error (2); an absent file or a folder is a
    // failure (1).
    const struct {
        std::vector<std::string> args;
        int exitCode;
    } wrong[] = {
        {{"describe", "--marker", marker, "--marker-file", markerFile.string()}, 2},
        {{"describe", "--marker-file", (folder / "absent").string()}, 1},
        {{"describe", "--marker-file", folder.string()}, 1},
        {{"sms-code", "--marker-file", (folder / "absent").string()}, 1},
        {{"certificate", "--marker", marker, "--sms-code-file", folder.string()}, 1},
    };
    for (const auto& w : wrong) {
        const CliRun run = runCli(w.args);
        EXPECT_EQ(run.exitCode, w.exitCode) << w.args[0] << " " << w.args[1] << "\n" << run.err;
    }
}

TEST_F(EnrollmentCli, PinOutcomesAreWordedAndACancelledPromptIsACancellation) {
    newMarker();
    // Empty input means end of file at the PIN prompt, which counts as cancellation: exit 3 and no
    // error.
    auto cancelled = runCli({"request", "--marker", marker, "--yes", "--pin-stdin"}, "");
    EXPECT_EQ(cancelled.exitCode, 3) << cancelled.err;
    EXPECT_FALSE(contains(cancelled.err, "Ошибка")) << cancelled.err;
    EXPECT_EQ(objectCount(), 0u);

    // Three wrong PINs, one per line; the failure is reported with the token's error code, and
    // nothing is created.
    auto wrong = runCli({"request", "--marker", marker, "--yes", "--pin-stdin"}, "1\n2\n3\n");
    EXPECT_EQ(wrong.exitCode, 1) << wrong.err;
    EXPECT_TRUE(
        contains(wrong.err, "Не удалось создать запрос на сертификат, ошибка 0x000000a0: неверный PIN-код"))
        << wrong.err;
    EXPECT_EQ(objectCount(), 0u);
    EXPECT_EQ(markerState(), "new");
}

TEST_F(EnrollmentCli, DeclinedReviewAndBadArguments) {
    newMarker();
    // Without --yes the review question is asked; "н" declines with exit 3 before any key is made.
    auto declined = runCli({"request", "--marker", marker}, "н\n");
    EXPECT_EQ(declined.exitCode, 3) << declined.err;
    EXPECT_TRUE(contains(declined.err, "Данные запроса пользователя: Данные верны?\n"));
    EXPECT_EQ(objectCount(), 0u);

    // A missing marker or an unknown option is a usage error, 2.
    EXPECT_EQ(runCli({"request"}).exitCode, 2);
    EXPECT_EQ(runCli({"certificate", "--marker", marker, "--bogus"}).exitCode, 2);

    // An empty marker is a failure, 1, not a usage error.
    auto empty = runCli({"certificate", "--marker", ""});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(contains(empty.err, "Внимание: Введите маркер доступа\n"));

    // With no token inserted, the request stops with a notice and exit 1.
    tokens.remove(TokenFamily::Rutoken, tokenName);
    auto noToken = runCli({"request", "--marker", marker, "--yes"});
    EXPECT_EQ(noToken.exitCode, 1);
    EXPECT_TRUE(contains(noToken.err, "Внимание: Вставьте ключевой носитель\n")) << noToken.err;

    auto help = runCli({"--help"});
    EXPECT_TRUE(contains(help.out, "4 — запрос отправлен")) << help.out;
    auto requestHelp = runCli({"request", "--help"});
    EXPECT_TRUE(contains(requestHelp.out, "--marker МАРКЕР")) << requestHelp.out;
}

TEST_F(EnrollmentCli, DescribeTakesTheMarkerEitherWay) {
    newMarker();
    // Both --marker=VALUE and --marker VALUE are accepted and give the same description.
    for (const auto& args : std::vector<std::vector<std::string>>{{"describe", "--marker=" + marker},
                                                                  {"describe", "--marker", marker}}) {
        auto described = runCli(args);
        EXPECT_EQ(described.exitCode, 0) << described.err;
        EXPECT_TRUE(contains(described.out, "request_id: ")) << described.out;
    }
}

TEST_F(EnrollmentCli, FailedCertificateStepIsResumedWithoutTheMarker) {
    // Automatic issue lets the same run go on to the certificate step.
    newMarker({.autoIssue = true});
    // Automatic issue, but the applicant gives up at the certificate form.
    CliSession first({"request", "--marker", marker, "--yes", "--pin-stdin"});
    first.send(kPin);
    typeSmsCode(first);
    first.send(kPin);  // the certificate's write is proven possible before its form
    // The second SMS prompt belongs to the certificate; finish then closes the input instead of
    // typing a code, which gives up at that form.
    ASSERT_TRUE(first.waitFor(kSmsPrompt, 2)) << first.finish().err;
    auto failed = first.finish();
    ASSERT_NE(failed.exitCode, 0) << failed.err;
    const std::string container = containerOf(failed);
    ASSERT_EQ(container.rfind("KWQ-", 0), 0u) << "the request was sent: its container is printed\n"
                                              << failed.out;
    // The request went out and the certificate was issued, but it was never written.
    EXPECT_EQ(markerState(), "issued");

    auto listed = journal();
    ASSERT_TRUE(listed.is_array() && listed.size() == 1u) << listed;
    const auto& open = listed[0];
    EXPECT_EQ(open["marker"], marker);
    EXPECT_EQ(open["container"], container);
    EXPECT_EQ(open["token"]["family"], "Rutoken");
    EXPECT_FALSE(open["token"]["serial"].get<std::string>().empty());
    EXPECT_EQ(open["algorithm"], "gost2012-256");
    EXPECT_FALSE(open["finished"].get<bool>());
    EXPECT_EQ(open["lastStep"], "Не завершено: Документ не был подписан и отправлен.");
    std::vector<std::string> steps;
    for (const auto& step : open["steps"]) steps.push_back(step["step"]);
    // The record for this run ends with failed right after issued.
    EXPECT_EQ(steps, (std::vector<std::string>{"description-fetched", "keys-generating", "keys-made",
                                               "sending", "request-sent", "issued", "failed"}));
    auto text = runCli({"journal"});
    EXPECT_TRUE(contains(text.out, "Маркер: " + marker + "\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "  Контейнер: " + container + "\n")) << text.out;

    // Later, the same token: no marker needed.
    CliSession resumed({"certificate", "--pin-stdin"});
    ASSERT_TRUE(resumed.waitFor("Маркер доступа: " + marker + "\n")) << resumed.finish().err;
    resumed.send(kPin);
    typeSmsCode(resumed);
    auto written = resumed.finish();
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(contains(written.err, "Внимание: Сертификат успешно записан на ключевой носитель.\n"));
    EXPECT_EQ(objectsLabelled(container), 3u);
    EXPECT_EQ(markerState(), "retired");

    // The unfinished list is empty now; --all includes finished enrollments.
    EXPECT_TRUE(journal().empty());
    auto all = journal({"--all"});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0]["finished"].get<bool>());
    // A finished record no longer keeps its marker.
    EXPECT_TRUE(all[0]["marker"].is_null());
    EXPECT_EQ(all[0]["lastStep"], "Маркер погашен");
    // 40 hex characters, a 20-byte thumbprint.
    EXPECT_EQ(all[0]["certificateThumbprint"].get<std::string>().size(), 40u);
    // What lists the certificate after the run: its names, number, validity and where it went.
    const auto& certificate = all[0]["certificate"];
    EXPECT_FALSE(certificate["commonName"].get<std::string>().empty()) << certificate;
    EXPECT_TRUE(contains(certificate["subject"].get<std::string>(), "CN=")) << certificate;
    EXPECT_FALSE(certificate["serialNumber"].get<std::string>().empty()) << certificate;
    EXPECT_TRUE(parseJournalTime(certificate["notAfter"].get<std::string>())) << certificate;
    EXPECT_EQ(all[0]["container"], container);
    // Nothing secret, and the finished enrollment keeps no marker.
    const std::string stored = journalFile();
    EXPECT_FALSE(contains(stored, marker));
    EXPECT_FALSE(contains(stored, kPin));
    // Codes are searched within quotes so the same digits elsewhere in the file do not match.
    for (const auto& code : typedCodes) EXPECT_FALSE(contains(stored, "\"" + code + "\"")) << code;

    // With nothing unfinished for the token, the verb without a marker exits 1.
    auto none = runCli({"certificate"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(contains(none.err, "Внимание: Для вставленного ключевого носителя нет незавершенных заявок."))
        << none.err;
}

TEST_F(EnrollmentCli, SendWithoutAnAnswerIsRecordedAsPossiblySent) {
    newMarker();
    // The peer drops set_request without answering, so the program cannot know whether the request
    // arrived.
    peer.setFault("/a/set_request", FaultSpec{.drop = true});
    CliSession session({"request", "--marker", marker, "--yes", "--pin-stdin"});
    session.send(kPin);
    typeSmsCode(session);
    // A second SMS prompt appears; finish closes the input without giving a code.
    ASSERT_TRUE(session.waitFor(kSmsPrompt, 2)) << session.finish().err;
    auto run = session.finish();  // no second code: the form is left
    EXPECT_TRUE(contains(run.err, "Неизвестно, принят ли запрос: он мог поступить в удостоверяющий центр"))
        << run.err;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(contains(run.err, "Документ не был подписан и отправлен"))
        << "said once, and nothing untrue";
    const std::string container = containerOf(run);
    ASSERT_FALSE(container.empty()) << "the request may be with the CA: its container is printed";

    auto listed = journal();
    ASSERT_EQ(listed.size(), 1u) << listed;
    std::vector<std::string> steps;
    for (const auto& step : listed[0]["steps"]) steps.push_back(step["step"]);
    EXPECT_EQ(steps, (std::vector<std::string>{"description-fetched", "keys-generating", "keys-made",
                                               "sending", "send-outcome-unknown", "failed"}));
    // requestSent is true although no answer came: the request may already be with the CA.
    EXPECT_TRUE(listed[0]["requestSent"].get<bool>());
    EXPECT_EQ(listed[0]["container"], container);
}

TEST_F(EnrollmentCli, SeveralUnfinishedEnrollmentsAskWhichOneAndForgetRemovesOne) {
    std::vector<std::string> markers, containers;
    for (int i = 0; i < 2; ++i) {
        newMarker();
        auto sent = request();
        ASSERT_EQ(sent.exitCode, 0) << sent.err;
        markers.push_back(marker);
        containers.push_back(containerOf(sent));
    }
    // Only the first marker's certificate is issued; marker is switched so that typeSmsCode reads
    // its codes.
    marker = markers[0];
    ASSERT_TRUE(peer.issueCertificate(marker));

    CliSession session({"certificate", "--pin-stdin"});
    // With two unfinished enrollments the program lists them numbered and asks which one.
    ASSERT_TRUE(session.waitFor("Номер заявки [1-2]: ")) << session.finish().err;
    EXPECT_TRUE(session.waitFor("  2. " + markers[1] + ", заявка "));
    // "1" picks the first, then come the PIN and the code.
    session.send("1");
    session.send(kPin);
    typeSmsCode(session);
    auto written = session.finish();
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(objectsLabelled(containers[0]), 3u);

    auto listed = journal();
    ASSERT_EQ(listed.size(), 1u);
    // Only the second enrollment remains unfinished.
    EXPECT_EQ(listed[0]["marker"], markers[1]);
    EXPECT_EQ(listed[0]["lastStep"], "Запрос передан в систему заявок");
    EXPECT_TRUE(contains(runCli({"journal"}).out, "Последний шаг: ")) << "listed while sent";

    auto forgotten = runCli({"journal", "forget", markers[1]});
    EXPECT_EQ(forgotten.exitCode, 0) << forgotten.err;
    EXPECT_TRUE(journal().empty());
    // Forgetting it a second time exits 1; an unknown option exits 2.
    EXPECT_EQ(runCli({"journal", "forget", markers[1]}).exitCode, 1);
    EXPECT_EQ(runCli({"journal", "--bogus"}).exitCode, 2);
    auto empty = runCli({"journal"});
    EXPECT_TRUE(contains(empty.err, "Незавершенных заявок нет.")) << empty.err;
}

}  // namespace
}  // namespace quorvex::test
