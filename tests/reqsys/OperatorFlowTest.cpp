// The operator's road: login at the authorization server with the wizard's own
// login code, rights from the request system, a request countersigned with
// CMS and a certificate form signed over its hash, and the refusals on the way.
#include <gtest/gtest.h>

#include <fstream>

#include "GostRequests.h"
#include "common/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/GostEngine.h"
#include "crypto/HashSignature.h"
#include "crypto/OperatorRequestSignature.h"
#include "crypto/Thumbprint.h"
#include "operator/AuthorizationLogin.h"
#include "operator/OperatorVerification.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ResultDocuments.h"
#include "support/GostTestCertificates.h"
#include "support/ReqsysPeer.h"
#include "support/ScriptedInteraction.h"

namespace quorvex {
namespace {

using test::MarkerSpec;
using test::ReqsysPeer;

// Empty when the call had no body, so dropped or bodiless answers still compare and print.
std::string bodyText(const CallResult& r) {
    return r.body ? r.body->contents() : std::string();
}

// fromFile may return null. The key file is attached only to a loaded certificate, and callers
// check the pointer themselves.
std::shared_ptr<Certificate> loadOperator(const test::OperatorIdentity& id) {
    auto cert = Certificate::fromFile(id.certificateFile);
    if (cert) cert->setKeyProviderInfo(KeyProviderInfo{id.keyFile, false});
    return cert;
}

class OperatorFlow : public ::testing::Test {
protected:
    // A fatal failure here stops SetUp, and gtest then skips the test body. The operator gets
    // agent mode without the client right, and the thumbprint check ties the loaded file to the
    // account the peer registered.
    void SetUp() override {
        ASSERT_NE(gostEngine(), nullptr);
        identity = peer.createOperator("Оператор Тестовый", /*agentMode=*/true, /*clientAllowed=*/false);
        certificate = loadOperator(identity);
        ASSERT_TRUE(certificate);
        ASSERT_EQ(certificateThumbprintHex(certificate.get()), identity.thumbprint);
    }

    // Runs the whole login. On failure it records a test failure and returns an empty token, so
    // later calls still go out and are refused on authorization.
    std::string login() {
        AuthorizationLogin login(certificate.get());
        EXPECT_TRUE(login.login());
        return login.authToken().value_or("");
    }

    // Signs the raw hash bytes with the operator's key and returns the signature as a byte string.
    // It is empty when signing fails, after the error value has been logged.
    std::string signHash(const std::string& hash) {
        auto signature = signHashWithCertificateKey(
            certificate.get(), reinterpret_cast<const unsigned char*>(hash.data()), hash.size());
        EXPECT_TRUE(signature) << (signature ? 0 : signature.error().value);
        if (!signature) return {};
        return std::string(signature->begin(), signature->end());
    }

    ReqsysPeer peer;
    MarkerSpec params;
    test::OperatorIdentity identity;
    std::shared_ptr<Certificate> certificate;
    // Created with each fixture; a GOST 2012-256 key used as the applicant's key for every request
    // the tests build.
    EvpPkeyPtr applicantKey = test::makeGostKey(kGost2012_256);
};

TEST_F(OperatorFlow, VerificationGrantsTheConfiguredRights) {
    test::ScriptedInteraction ui;
    // verifyOperatorCertificate drives the whole login and then asks the request system for the
    // rights.
    auto rights = verifyOperatorCertificate(ui, certificate);
    ASSERT_TRUE(rights) << ui.lastText();
    EXPECT_TRUE(rights->agentMode);
    EXPECT_FALSE(rights->clientAllowed);
    EXPECT_TRUE(rights->authToken && !rights->authToken->empty());

    // The six login calls went out in order; the four after the certificate
    // page carried the correlation cookie, the first two none.
    const char* order[] = {"/login/request",         "/login/certificate", "/login/ComputeHashForSignature",
                           "/login/VerifySignature", "/login/Users",       "/login/Authorize"};
    auto logged = peer.requests();
    // The seventh logged call is the request system's rights check, so at least seven calls must
    // be logged. Statuses are logged as text, hence "200".
    ASSERT_GE(logged.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(logged[i].endpoint, order[i]);
        EXPECT_EQ(logged[i].status, "200") << order[i];
        // For i = 0 and 1 (the request and certificate pages) no cookie is expected; from i = 2
        // on, exactly one.
        EXPECT_EQ(logged[i].cookies.size(), i < 2 ? 0u : 1u) << order[i];
    }
    EXPECT_EQ(logged[6].endpoint, "/a/cert_verify");

    // Without rights, and without an account at all.
    auto none = peer.createOperator("Без прав", false, false);
    test::ScriptedInteraction ui2;
    EXPECT_FALSE(verifyOperatorCertificate(ui2, loadOperator(none)));
    EXPECT_EQ(ui2.lastText(), "Для выбранного сертификата не определены права. Обратитесь к администратору.");

    // This certificate is made outside the peer and never registered, so the request system
    // refuses it as unknown.
    auto stranger = test::makeTestCertificate({.subject = {{"CN", "Посторонний"}}});
    std::string dir = peer.stateDir();
    std::ofstream(dir + "/stranger.pem") << stranger.certificatePem;
    std::ofstream(dir + "/stranger.key") << stranger.keyPem;
    auto strangerCert = loadOperator({dir + "/stranger.pem", dir + "/stranger.key", ""});
    test::ScriptedInteraction ui3;
    EXPECT_FALSE(verifyOperatorCertificate(ui3, strangerCert));
    EXPECT_EQ(ui3.lastText(), "Сертификат оператора не зарегистрирован в системе заявок");
}

TEST_F(OperatorFlow, LoginStepsNeedTheCookieAndAValidSignature) {
    // The steps are called one at a time so that hand-made calls can be slipped between them,
    // using the login request's id.
    AuthorizationLogin steps(certificate.get());
    ASSERT_TRUE(steps.openLoginRequest());
    ASSERT_TRUE(steps.fetchCorrelationId());
    FieldValues fields = {{"RequestId", *steps.loginRequestId()},
                          {"Certificate", base64Encode(certificate->der())}};

    // A call without the options argument sends no correlation cookie.
    CallResult noCookie = callEndpoint(Endpoint::LoginComputeHash, fields);
    EXPECT_EQ(noCookie.status, 403);
    EXPECT_EQ(bodyText(noCookie), "Не передан идентификатор корреляции");
    CallResult wrongCookie = callEndpoint(Endpoint::LoginComputeHash, fields, {.correlationId = "forged"});
    EXPECT_EQ(wrongCookie.status, 403);
    EXPECT_EQ(bodyText(wrongCookie), "Неверный идентификатор корреляции");

    // The users and the token are not given before the signature is verified.
    ASSERT_TRUE(steps.computeHashForSignature());
    // chooseUser fails here because the signature has not been verified yet.
    EXPECT_FALSE(steps.chooseUser());
    // Something that is not the signature of the value is refused.
    std::string hash = base64Decode(*steps.hashToSign());
    // The raw hash, sent as the Signature field, must not pass as a signature over itself.
    CallResult forged =
        callEndpoint(Endpoint::LoginVerifySignature,
                     {{"RequestId", *steps.loginRequestId()}, {"Signature", base64Encode(hash)}},
                     {.correlationId = steps.correlationId()});
    EXPECT_EQ(forged.status, 403);
    // After the forged attempt, the real signature still verifies, so a refused signature does not
    // end the login.
    ASSERT_TRUE(steps.signLoginValue());
    ASSERT_TRUE(steps.verifyLoginSignature());
    ASSERT_TRUE(steps.chooseUser());
    ASSERT_TRUE(steps.authorize());
    EXPECT_FALSE(steps.authToken()->empty());
    // The login is used up.
    EXPECT_FALSE(steps.authorize());
}

TEST_F(OperatorFlow, LoginIdentifiersAndSecretAreChecked) {
    // The ids tried are path-traversal text, an over-long id, 32 non-hex letters and an encoded
    // NUL; none may open a login page.
    for (const std::string& id : std::vector<std::string>{"../../etc/passwd", std::string(100000, 'A'),
                                                          std::string(32, 'G'), std::string("%00")}) {
        CallResult r = callEndpoint(Endpoint::LoginCertificate, {}, {.pathArgument = id});
        // Too long for a request line is refused before any look-up.
        EXPECT_EQ(r.status, id.size() > 10000 ? 414 : 404) << id.substr(0, 40);
        // No refused id may be given a correlation cookie.
        EXPECT_FALSE(r.correlationId);
    }
    // A wrong Secret refuses the opening login request itself with 403.
    CallResult badSecret =
        callEndpoint(Endpoint::LoginRequest, {{"Secret", "0"}, {"ReturnUrl", "http://x/"}});
    EXPECT_EQ(badSecret.status, 403);
}

TEST_F(OperatorFlow, ConfiguredUsersAreOfferedFirstOneChosen) {
    // Registers two users for the fixture operator's certificate. The first one listed, u-first,
    // is the one chosen at login, even though the other name contains quotes.
    peer.addOperator({.certificateFile = identity.certificateFile,
                      .users = {{"u-first", "Первый \"пользователь\""}, {"u-second", "Второй"}}});
    AuthorizationLogin steps(certificate.get());
    ASSERT_TRUE(steps.login());
    EXPECT_EQ(steps.userId(), "u-first");
}

TEST_F(OperatorFlow, CountersignedRequestAndSignedCertificateForm) {
    std::string token = login();
    // Here hash means the operator's certificate thumbprint, which the request system pairs with
    // the token.
    std::string hash = identity.thumbprint;
    std::string marker = peer.createMarker(params);

    // The description in operator mode; a token that does not belong to the hash is refused.
    EXPECT_EQ(
        callEndpoint(Endpoint::GetSubject, {{"marker", marker}, {"hash", hash}, {"authtoken", token}}).status,
        200);
    // Forty A's are a thumbprint other than the operator's, so the token does not belong to it.
    CallResult foreign = callEndpoint(
        Endpoint::GetSubject, {{"marker", marker}, {"hash", std::string(40, 'A')}, {"authtoken", token}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(bodyText(foreign), "Сертификат оператора не соответствует авторизации");
    // An unknown token is refused as well.
    EXPECT_EQ(
        callEndpoint(Endpoint::GetSubject, {{"marker", marker}, {"hash", hash}, {"authtoken", "x"}}).status,
        403);

    std::string der = test::makeGostRequest(applicantKey.get(), params.subject, params.eku);
    // The operator countersigns the applicant's exact DER bytes, and the request system checks the
    // countersignature against the request field.
    auto countersignature = signRequestAsOperator(
        certificate.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size());
    ASSERT_TRUE(countersignature);
    FieldValues fields = {{"marker", marker},
                          {"key_type", "JaCarta GOST 2.0"},
                          {"key_serial", "4E5F6071"},
                          {"container", "op-container"},
                          {"request", base64Encode(der)},
                          {"hash", hash},
                          {"request_signed", *countersignature},
                          {"authtoken", token}};

    // A countersignature over other bytes is refused.
    std::string otherDer = test::makeGostRequest(applicantKey.get(), params.subject, params.eku);
    // GOST signing is randomized, so otherDer differs from der in its signature bytes, and a
    // countersignature over it does not match der.
    auto otherSignature = signRequestAsOperator(
        certificate.get(), reinterpret_cast<const unsigned char*>(otherDer.data()), otherDer.size());
    ASSERT_TRUE(otherSignature);
    // A copy with only request_signed swapped, so any refusal can come only from the
    // countersignature.
    FieldValues mismatched = fields;
    mismatched["request_signed"] = *otherSignature;
    CallResult refused = callEndpoint(Endpoint::SetRequest, mismatched);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(bodyText(refused), "Подпись оператора под запросом не прошла проверку");

    CallResult sent = callEndpoint(Endpoint::SetRequest, fields);
    ASSERT_EQ(sent.status, 200) << bodyText(sent);
    // The accepted submission is recorded on the marker as made in operator mode.
    EXPECT_EQ(peer.markerRecord(marker)["st.mode"], "operator");
    ASSERT_TRUE(peer.issueCertificate(marker));

    // The document endpoints name the authorization token auth_uuid instead of authtoken.
    FieldValues hashFields = {
        {"hash", hash}, {"marker", marker}, {"document_type", "cert"}, {"auth_uuid", token}};
    CallResult hashAnswer = callEndpoint(Endpoint::GetDocumentHash, hashFields);
    ASSERT_EQ(hashAnswer.status, 200) << bodyText(hashAnswer);
    ASSERT_TRUE(hashAnswer.body);
    auto parsedHash = parseDocumentHash(*hashAnswer.body);
    ASSERT_TRUE(parsedHash);
    const documentHashData& document = *parsedHash;
    ASSERT_TRUE(document.hashBase64 && document.pdfFileUuid && document.token);
    std::string documentHash = base64Decode(*document.hashBase64);
    // 32 bytes for this 2012-256 operator; the 512-bit operator in the next test gets 64.
    EXPECT_EQ(documentHash.size(), 32u);
    std::string signature = signHash(documentHash);

    auto signFields = [&](const std::string& sig, const std::string& docToken) {
        return FieldValues{{"hash", hash},
                           {"marker", marker},
                           {"document_type", "cert"},
                           {"auth_uuid", token},
                           {"pdf_file_uuid", *document.pdfFileUuid},
                           {"token", docToken},
                           {"signature", base64Encode(sig)}};
    };
    // The X.509 byte order is not what a CryptoAPI provider sends.
    std::string x509Order(signature.rbegin(), signature.rend());
    // The reversed signature and a forged document token are both refused before the correct pair
    // is accepted, so refusals do not use up the document.
    EXPECT_EQ(callEndpoint(Endpoint::SetDocumentSign, signFields(x509Order, *document.token)).status, 403);
    EXPECT_EQ(callEndpoint(Endpoint::SetDocumentSign, signFields(signature, "forged")).status, 403);
    CallResult accepted = callEndpoint(Endpoint::SetDocumentSign, signFields(signature, *document.token));
    ASSERT_EQ(accepted.status, 200) << bodyText(accepted);

    CallResult got =
        callEndpoint(Endpoint::GetCertificate, {{"marker", marker}, {"hash", hash}, {"authtoken", token}});
    ASSERT_EQ(got.status, 200);
    auto data = parseCertificateData(*got.body);
    ASSERT_TRUE(data.ok());
    // The form is reported signed, and the container is the one sent with the request.
    EXPECT_TRUE(data.value()->certificateFormSigned);
    EXPECT_EQ(data.value()->container, "op-container");
}

TEST_F(OperatorFlow, LongKeyOperatorSignsTheFormOverA512BitHash) {
    // Replaces the fixture's operator with one holding a 512-bit key and both rights; the
    // applicant's key stays 2012-256.
    identity = peer.createOperator("Оператор 512", true, true, "gost2012-512");
    certificate = loadOperator(identity);
    ASSERT_TRUE(certificate);
    // login now signs with the new certificate's key, so the token belongs to the 512-bit
    // operator.
    std::string token = login();
    ASSERT_FALSE(token.empty());
    std::string marker = peer.createMarker(params);
    std::string der = test::makeGostRequest(applicantKey.get(), params.subject, params.eku);
    auto countersignature = signRequestAsOperator(
        certificate.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size());
    ASSERT_TRUE(countersignature);
    CallResult sent = callEndpoint(Endpoint::SetRequest, {{"marker", marker},
                                                          {"key_type", "ESMART Token GOST"},
                                                          {"key_serial", "1"},
                                                          {"container", "c512"},
                                                          {"request", base64Encode(der)},
                                                          {"hash", identity.thumbprint},
                                                          {"request_signed", *countersignature},
                                                          {"authtoken", token}});
    ASSERT_EQ(sent.status, 200) << bodyText(sent);
    ASSERT_TRUE(peer.issueCertificate(marker));
    CallResult hashAnswer = callEndpoint(
        Endpoint::GetDocumentHash,
        {{"hash", identity.thumbprint}, {"marker", marker}, {"document_type", "cert"}, {"auth_uuid", token}});
    ASSERT_TRUE(hashAnswer.body);
    auto parsedHash = parseDocumentHash(*hashAnswer.body);
    ASSERT_TRUE(parsedHash);
    const documentHashData& document = *parsedHash;
    std::string hash = base64Decode(document.hashBase64.value_or(""));
    // The document hash follows the operator's key size, giving 64 bytes here.
    EXPECT_EQ(hash.size(), 64u);
    CallResult accepted =
        callEndpoint(Endpoint::SetDocumentSign, {{"hash", identity.thumbprint},
                                                 {"marker", marker},
                                                 {"document_type", "cert"},
                                                 {"auth_uuid", token},
                                                 {"pdf_file_uuid", *document.pdfFileUuid},
                                                 {"token", *document.token},
                                                 {"signature", base64Encode(signHash(hash))}});
    EXPECT_EQ(accepted.status, 200) << bodyText(accepted);
}

TEST_F(OperatorFlow, VerificationAndDocumentEndpointsRefuseWhatDoesNotFit) {
    std::string token = login();
    std::string hash = identity.thumbprint;
    std::string marker = peer.createMarker(params);  // no request yet, so nothing issued
    std::string lowerHash = hash;
    // A lower-cased copy of the thumbprint. The table expects it to be refused, so the comparison
    // does not fold case.
    for (char& c : lowerHash) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    struct Case {
        const char* what;
        Endpoint endpoint;
        FieldValues fields;
        int status;
        std::string body;
    };
    const FieldValues doc = {
        {"hash", hash}, {"marker", marker}, {"document_type", "cert"}, {"auth_uuid", token}};
    // Takes f by value and returns the changed copy. An empty value erases the field and any other
    // value sets it, so with(doc, "marker", "") gives the no-marker case.
    auto with = [&](FieldValues f, const std::string& name, const std::string& value) {
        if (value.empty())
            f.erase(name);
        else
            f[name] = value;
        return f;
    };
    // Each row gives the exact status and body expected. In the last two rows, "AAAA" is valid
    // Base64 (three bytes), so it reaches the look-up and gets 404. "A" is not valid Base64 and
    // gets 400, so the format check comes first.
    const Case cases[] = {
        {"unknown token",
         Endpoint::CertVerify,
         {{"hash", hash}, {"authtoken", "nope"}},
         403,
         "Авторизация оператора недействительна"},
        {"thumbprint in lower case",
         Endpoint::CertVerify,
         {{"hash", lowerHash}, {"authtoken", token}},
         403,
         "Сертификат оператора не соответствует авторизации"},
        {"no token", Endpoint::CertVerify, {{"hash", hash}}, 400, "Не указано поле «authtoken»"},
        {"other document type", Endpoint::GetDocumentHash, with(doc, "document_type", "pdf"), 400,
         "Неизвестный тип документа"},
        {"no marker", Endpoint::GetDocumentHash, with(doc, "marker", ""), 400, "Не указано поле «marker»"},
        {"unknown marker", Endpoint::GetDocumentHash, with(doc, "marker", "nobody"), 403,
         "Неверный маркер доступа"},
        {"nothing issued", Endpoint::GetDocumentHash, doc, 404, "Сертификат ещё не выпущен"},
        {"nothing to sign", Endpoint::SetDocumentSign,
         with(with(with(doc, "pdf_file_uuid", "u"), "token", "t"), "signature", "AAAA"), 404,
         "Документ для подписи не найден"},
        {"signature not Base64", Endpoint::SetDocumentSign,
         with(with(with(doc, "pdf_file_uuid", "u"), "token", "t"), "signature", "A"), 400,
         "Поле «signature» не является текстом Base64"},
    };
    for (const auto& c : cases) {
        CallResult r = callEndpoint(c.endpoint, c.fields);
        // c.what labels each failure with its case.
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(bodyText(r), c.body) << c.what;
    }
}

// params is the fixture member, so the rights set here apply to each marker created after it in
// this test.
TEST_F(OperatorFlow, MarkerRightsDecideWhoMayUseIt) {
    std::string token = login();
    params.rights = "applicant";
    std::string applicantOnly = peer.createMarker(params);
    CallResult r =
        callEndpoint(Endpoint::GetSubject,
                     {{"marker", applicantOnly}, {"hash", identity.thumbprint}, {"authtoken", token}});
    // An applicant-only marker refuses operator calls even with a valid token and thumbprint.
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(bodyText(r), "Маркер доступа не допускает работу оператора");

    params.rights = "operator";
    std::string operatorOnly = peer.createMarker(params);
    // An operator-only marker refuses the applicant's plain calls, both the description and the
    // pincode.
    r = callEndpoint(Endpoint::GetSubject, {{"marker", operatorOnly}});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(bodyText(r), "Маркер доступа предназначен для работы оператора");
    EXPECT_EQ(callEndpoint(Endpoint::GetPincode, {{"marker", operatorOnly}}).status, 403);
}

}  // namespace
}  // namespace quorvex
