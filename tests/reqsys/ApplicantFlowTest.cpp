// The applicant's road through the request system: description, SMS code,
// request, issue, certificate, confirmation and retirement of the marker, and
// the refusals a strict CA gives on the way.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <thread>

#include "GostRequests.h"
#include "common/Base64.h"
#include "common/RequestSystemError.h"
#include "crypto/GostEngine.h"
#include "reqsys/Endpoints.h"
#include "reqsys/Hosts.h"
#include "reqsys/HttpClient.h"
#include "reqsys/ResultDocuments.h"
#include "support/GostTestCertificates.h"
#include "support/ReqsysPeer.h"

namespace quorvex {
namespace {

using test::MarkerSpec;
using test::ReqsysPeer;

// Returns an empty text when the response has no body, so it can be streamed into failure
// messages.
std::string bodyText(const CallResult& r) {
    return r.body ? r.body->contents() : std::string();
}

// Reads the whole file and parses the first PEM certificate from a memory BIO; returns null if the
// file is missing or holds no certificate.
X509Ptr readPemCertificate(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(in)), {});
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// The Base64 text from the certificate data is decoded to DER and parsed; a malformed value yields
// null.
X509Ptr certificateFromText(const std::string& text) {
    std::string der = base64Decode(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

class ApplicantFlow : public ::testing::Test {
protected:
    // Every test needs the GOST engine, so the fixture stops here if gostEngine() returns null.
    void SetUp() override { ASSERT_NE(gostEngine(), nullptr); }

    // Always signs with the fixture's one 2012-256 key, so a request for another algorithm needs
    // its own key, as the 512-bit case does.
    std::string requestFor(const MarkerSpec& s) { return test::makeGostRequest(key.get(), s.subject, s.eku); }

    // Asking for a PIN code makes the peer send a fresh code, which is read back from the peer;
    // the result is "" if none was sent.
    std::string smsCodeFor(const std::string& marker) {
        EXPECT_EQ(callEndpoint(Endpoint::GetPincode, {{"marker", marker}}).status, 200);
        return peer.latestSmsCode(marker).value_or("");
    }

    // The applicant-mode field set for SetRequest, with the request DER in Base64. Tests remove or
    // replace single fields to provoke refusals.
    FieldValues submission(const std::string& marker, const std::string& der, const std::string& code) {
        return {{"code", code},
                {"marker", marker},
                {"key_type", "Rutoken ECP 2.0"},
                {"key_serial", "3A2B1C0D"},
                {"container", "req-1234-5678"},
                {"request", base64Encode(der)}};
    }

    ReqsysPeer peer;
    MarkerSpec params;
    // The public half of this key must reappear in the issued certificate.
    EvpPkeyPtr key = test::makeGostKey(kGost2012_256);
};

TEST_F(ApplicantFlow, FromDescriptionToRetiredMarker) {
    std::string marker = peer.createMarker(params);
    ASSERT_EQ(callEndpoint(Endpoint::GetSubject, {{"marker", marker}}).status, 200);
    // Fetching the description sends the applicant a code for the request.
    auto requestCode = peer.latestSmsCode(marker);
    ASSERT_TRUE(requestCode);

    std::string der = requestFor(params);
    CallResult sent = callEndpoint(Endpoint::SetRequest, submission(marker, der, *requestCode));
    ASSERT_EQ(sent.status, 200) << bodyText(sent);
    EXPECT_FALSE(sent.autoEnroll);  // manual issue by default
    auto record = peer.markerRecord(marker);
    // The record shows the submission and echoes the container, key type and key serial exactly as
    // sent.
    EXPECT_EQ(record["st.state"], "submitted");
    EXPECT_EQ(record["st.container"], "req-1234-5678");
    EXPECT_EQ(record["st.key_type"], "Rutoken ECP 2.0");
    EXPECT_EQ(record["st.key_serial"], "3A2B1C0D");

    // Not issued yet.
    EXPECT_EQ(callEndpoint(Endpoint::CheckAutoenroll, {{"marker", marker}}).status, 404);
    CallResult early = callEndpoint(Endpoint::GetCertificate, {{"marker", marker}});
    EXPECT_EQ(early.status, 404);
    EXPECT_EQ(early.code, RequestSystemError::NotFound);

    ASSERT_TRUE(peer.issueCertificate(marker));
    EXPECT_EQ(callEndpoint(Endpoint::CheckAutoenroll, {{"marker", marker}}).status, 200);
    CallResult got = callEndpoint(Endpoint::GetCertificate, {{"marker", marker}});
    ASSERT_EQ(got.status, 200) << bodyText(got);
    auto data = parseCertificateData(*got.body);
    ASSERT_TRUE(data.ok());
    auto certificateData = data.value();
    EXPECT_EQ(certificateData->container, "req-1234-5678");
    // The certificate form counts as signed only after SetCertificate succeeds further down.
    EXPECT_FALSE(certificateData->certificateFormSigned);

    // The certificate carries the request's subject, key and extensions, under the issuing CA.
    X509Ptr cert = certificateFromText(certificateData->certificate);
    ASSERT_TRUE(cert);
    X509Ptr ca = readPemCertificate(peer.issuingCaFile());
    ASSERT_TRUE(ca);
    EvpPkeyPtr caKey(X509_get_pubkey(ca.get()));
    // The CA's public key verifies the issued certificate, and the issuer name matches the CA's
    // subject.
    EXPECT_EQ(X509_verify(cert.get(), caKey.get()), 1);
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(cert.get()), X509_get_subject_name(ca.get())), 0);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509ReqPtr req(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
    // Subject and public key come from the request; the certificate also carries extended key
    // usage and an authority key identifier.
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_REQ_get_subject_name(req.get())), 0);
    EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert.get()), key.get()), 1);
    EXPECT_GE(X509_get_ext_by_NID(cert.get(), NID_ext_key_usage, -1), 0);
    EXPECT_GE(X509_get_ext_by_NID(cert.get(), NID_authority_key_identifier, -1), 0);

    // Receipt: a wrong code first, then the right one.
    CallResult wrong = callEndpoint(Endpoint::SetCertificate, {{"marker", marker}, {"code", "000000x"}});
    // A wrong receipt code is refused with 403, code WrongSmsCode and this body.
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.code, RequestSystemError::WrongSmsCode);
    EXPECT_EQ(bodyText(wrong), "Неверный СМС-код");
    // The certificate came with a code for the receipt.
    CallResult confirmed = callEndpoint(
        Endpoint::SetCertificate, {{"marker", marker}, {"code", peer.latestSmsCode(marker).value_or("")}});
    EXPECT_EQ(confirmed.status, 200) << bodyText(confirmed);
    got = callEndpoint(Endpoint::GetCertificate, {{"marker", marker}});
    auto after = parseCertificateData(*got.body);
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(after.value()->certificateFormSigned);

    EXPECT_EQ(callEndpoint(Endpoint::KillMarker, {{"marker", marker}}).status, 200);
    // A retired marker is refused everywhere with 403.
    for (Endpoint e : {Endpoint::GetSubject, Endpoint::GetPincode, Endpoint::GetCertificate,
                       Endpoint::CheckAutoenroll, Endpoint::SetCertificate, Endpoint::KillMarker}) {
        // Marker and code are sent to each endpoint, and every one answers 403 with the
        // retired-marker text.
        CallResult r = callEndpoint(e, {{"marker", marker}, {"code", "123456"}});
        EXPECT_EQ(r.status, 403) << endpointInfo(e).path;
        EXPECT_EQ(bodyText(r), "Маркер доступа погашен") << endpointInfo(e).path;
    }
}

TEST_F(ApplicantFlow, RequestsARealCaWouldRefuseAreRefused) {
    std::string marker = peer.createMarker(params);
    std::string der = requestFor(params);
    MarkerSpec otherSubject = params;
    // Changing one subject value or the usage list gives requests that differ from the marker's
    // application only in that respect.
    otherSubject.subject[5].second = "Петров Пётр Петрович";
    MarkerSpec otherUsages = params;
    otherUsages.eku = {"1.3.6.1.5.5.7.3.2"};
    EvpPkeyPtr key512 = test::makeGostKey(kGost2012_512);

    struct Case {
        const char* what;
        std::function<void(FieldValues&)> change;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"wrong SMS code", [](FieldValues& f) { f["code"] = "999999x"; }, 403, "Неверный СМС-код"},
        {"no SMS code", [](FieldValues& f) { f.erase("code"); }, 400, "Не указан СМС-код"},
        {"unknown marker", [](FieldValues& f) { f["marker"] = "nobody"; }, 403, "Неверный маркер доступа"},
        {"missing container", [](FieldValues& f) { f.erase("container"); }, 400,
         "Не указано поле «container»"},
        {"missing request", [](FieldValues& f) { f.erase("request"); }, 400, "Не указано поле «request»"},
        {"request not Base64", [](FieldValues& f) { f["request"] = "MII*"; }, 400,
         "Поле «request» не является текстом Base64"},
        {"request not DER", [](FieldValues& f) { f["request"] = base64Encode("not a request"); }, 400,
         "Запрос на сертификат повреждён"},
        {"flipped signature bit",
         [&](FieldValues& f) { f["request"] = base64Encode(test::flipSignatureBit(der)); }, 400,
         "Подпись запроса на сертификат не прошла проверку"},
        {"other subject", [&](FieldValues& f) { f["request"] = base64Encode(requestFor(otherSubject)); }, 400,
         "Имя владельца в запросе не совпадает с заявкой"},
        {"other usages", [&](FieldValues& f) { f["request"] = base64Encode(requestFor(otherUsages)); }, 400,
         "Назначение ключа в запросе не совпадает с заявкой"},
        {"other algorithm",
         [&](FieldValues& f) {
             f["request"] = base64Encode(test::makeGostRequest(key512.get(), params.subject, params.eku));
         },
         400, "Алгоритм ключа не соответствует заявке"},
        {"operator countersignature without operator", [](FieldValues& f) { f["request_signed"] = "AAAA"; },
         400, "В режиме оператора передаются поля «hash», «request_signed» и «authtoken»"},
        {"operator fields with an SMS code",
         [](FieldValues& f) {
             f["hash"] = std::string(40, 'A');
             f["request_signed"] = "AAAA";
             f["authtoken"] = "token";
         },
         400, "Поле «code» не передаётся в режиме оператора"},
    };
    // Each case starts from a fresh SMS code and a full field set, so only the changed field
    // decides the answer. After all the refusals the marker is still "new".
    for (const auto& c : cases) {
        FieldValues fields = submission(marker, der, smsCodeFor(marker));
        c.change(fields);
        CallResult r = callEndpoint(Endpoint::SetRequest, fields);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(bodyText(r), c.body) << c.what;
    }
    EXPECT_EQ(peer.markerRecord(marker)["st.state"], "new");

    // Five wrong codes void the code: even the right one is refused then.
    std::string guessed = smsCodeFor(marker);
    // Five wrong codes in a row void the current code. The correct code is then refused with 403,
    // and the peer holds no code for the marker.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(callEndpoint(Endpoint::SetRequest, submission(marker, der, "wrong")).status, 403);
    EXPECT_EQ(callEndpoint(Endpoint::SetRequest, submission(marker, der, guessed)).status, 403);
    EXPECT_FALSE(peer.latestSmsCode(marker));

    // The code is good for one request: a second use is refused.
    std::string code = smsCodeFor(marker);
    // A successful request spends the code, so reusing it gets 403.
    EXPECT_EQ(callEndpoint(Endpoint::SetRequest, submission(marker, der, code)).status, 200);
    EXPECT_EQ(callEndpoint(Endpoint::SetRequest, submission(marker, der, code)).status, 403);
}

TEST_F(ApplicantFlow, AutomaticIssueFollowsTheConfiguredDelay) {
    params.autoIssue = true;
    // The marker is issued on its own three seconds after submission.
    params.issueDelaySeconds = 3;
    std::string marker = peer.createMarker(params);
    CallResult sent =
        callEndpoint(Endpoint::SetRequest, submission(marker, requestFor(params), smsCodeFor(marker)));
    ASSERT_EQ(sent.status, 200) << bodyText(sent);
    // The SetRequest response reports automatic issue, yet the check still answers 404 until the
    // delay has passed.
    EXPECT_TRUE(sent.autoEnroll);
    EXPECT_EQ(callEndpoint(Endpoint::CheckAutoenroll, {{"marker", marker}}).status, 404);
    // 3300 ms is the three-second delay plus a 300 ms margin.
    std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    EXPECT_EQ(callEndpoint(Endpoint::CheckAutoenroll, {{"marker", marker}}).status, 200);
    EXPECT_EQ(callEndpoint(Endpoint::GetCertificate, {{"marker", marker}}).status, 200);
}

TEST_F(ApplicantFlow, RestartKeepsMarkersTheirProgressAndTheCas) {
    std::string marker = peer.createMarker(params);
    ASSERT_EQ(
        callEndpoint(Endpoint::SetRequest, submission(marker, requestFor(params), smsCodeFor(marker))).status,
        200);
    X509Ptr caBefore = readPemCertificate(peer.issuingCaFile());
    X509Ptr tlsBefore = readPemCertificate(peer.tlsCaFile());

    // After the restart both CA certificates compare equal and the marker keeps its submitted
    // state, so issuing still works.
    peer.restart();
    EXPECT_EQ(X509_cmp(caBefore.get(), readPemCertificate(peer.issuingCaFile()).get()), 0);
    EXPECT_EQ(X509_cmp(tlsBefore.get(), readPemCertificate(peer.tlsCaFile()).get()), 0);
    EXPECT_EQ(callEndpoint(Endpoint::GetSubject, {{"marker", marker}}).status, 200);
    EXPECT_EQ(peer.markerRecord(marker)["st.state"], "submitted");
    ASSERT_TRUE(peer.issueCertificate(marker));
    EXPECT_EQ(callEndpoint(Endpoint::GetCertificate, {{"marker", marker}}).status, 200);
}

TEST_F(ApplicantFlow, HostileValuesAreRefusedAndLoggedEscaped) {
    // A marker of a megabyte, and one with a line break and a control byte.
    CallResult huge = callEndpoint(Endpoint::GetSubject, {{"marker", std::string(1 << 20, 'A')}});
    EXPECT_EQ(huge.status, 403);
    CallResult odd = callEndpoint(Endpoint::GetSubject, {{"marker", "a\nb\x01/../c"}});
    EXPECT_EQ(odd.status, 403);
    // The log keeps the calls in order: logged[0] is the huge marker and logged[1] the one with
    // the control byte.
    auto logged = peer.requests("/a/get_subject");
    ASSERT_EQ(logged.size(), 2u);
    ASSERT_NE(logged[1].field("marker"), nullptr);
    EXPECT_EQ(*logged[1].field("marker"), "a\nb\x01/../c");  // one log line, escaped, read back exactly
    EXPECT_NE(logged[0].field("marker")->find("bytes)"), std::string::npos);  // cut with a note

    // Unknown fields and fields sent twice are refused; the marker stays valid.
    std::string marker = peer.createMarker(params);
    struct Case {
        FormFields fields;
        std::string body;
    };
    // These bodies are built with addField on raw FormFields, because FieldValues is indexed by
    // name and cannot hold a field twice. "Marker" differs only in case and counts as an unknown
    // field.
    std::vector<Case> cases(2);
    addField(cases[0].fields, "marker", marker);
    addField(cases[0].fields, "Marker", marker);
    cases[0].body = "Неизвестное поле «Marker»";
    addField(cases[1].fields, "marker", marker);
    addField(cases[1].fields, "marker", marker);
    cases[1].body = "Поле «marker» передано повторно";
    for (const auto& c : cases) {
        // A raw HttpClient posts straight to /a/kill_marker on the request system's host, without
        // going through callEndpoint.
        HttpClient client;
        HostAddress host = requestSystemHost();
        ASSERT_TRUE(client.connect(host.host, host.port));
        HttpResponse r = client.postForm("/a/kill_marker", c.fields);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body ? r.body->contents() : "", c.body);
    }
    // The refused calls leave the marker usable, so retiring it still succeeds.
    EXPECT_EQ(callEndpoint(Endpoint::KillMarker, {{"marker", marker}}).status, 200);
}

}  // namespace
}  // namespace quorvex
