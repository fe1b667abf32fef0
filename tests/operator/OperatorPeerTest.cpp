// Operator mode end to end against the reference request system and
// authorization server: login, rights, a countersigned request, the
// certificate form signed by document hash.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "LocalServers.h"
#include "common/Base64.h"
#include "crypto/Certificate.h"
#include "crypto/GostEngine.h"
#include "crypto/OperatorRequestSignature.h"
#include "crypto/Thumbprint.h"
#include "operator/OperatorVerification.h"
#include "reqsys/DocumentSigning.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ServerSteps.h"
#include "request/SubjectName.h"
#include "support/EncoderCode.h"
#include "support/ReqsysPeer.h"
#include "support/ScriptedInteraction.h"

#include <sys/wait.h>
#include <cstdio>

namespace quorvex {
namespace {

using test::ReqsysPeer;
using test::ScriptedInteraction;

// Returns null when the certificate file cannot be read; otherwise it attaches the key file path
// as KeyProviderInfo, as makeOperatorCertificate does when withKey is set.
std::shared_ptr<Certificate> loadOperator(const test::OperatorIdentity& id) {
    auto certificate = Certificate::fromFile(id.certificateFile);
    if (certificate) certificate->setKeyProviderInfo(KeyProviderInfo{id.keyFile, false});
    return certificate;
}

// A GOST R 34.10-2012 request for the description's subject and usages, as
// the token would sign it; the key stays in memory.
std::string makeRequest(const remoteRequestData& description) {
    // Called before the GOST key type and digest are looked up below.
    gostEngine();
    EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(kctx);
    EVP_PKEY_CTX_ctrl_str(kctx, "paramset", "A");
    EVP_PKEY_keygen(kctx, &key);
    EVP_PKEY_CTX_free(kctx);

    std::uint32_t error = 0;
    // The subject goes through the product's own name parser and DER encoder, so the request names
    // the owner exactly as the description's quoted subject encodes.
    const auto subject =
        test::withCode(encodeSubjectName(parseNameString(description.subject_quoted)), error);
    EXPECT_TRUE(subject);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(subject->data());
    // X509_REQ_set_subject_name stores its own copy of the decoded name, which is why the name can
    // be freed right after.
    X509_NAME* name = d2i_X509_NAME(nullptr, &p, long(subject->size()));
    X509_REQ* req = X509_REQ_new();
    X509_REQ_set_subject_name(req, name);
    X509_NAME_free(name);
    X509_REQ_set_pubkey(req, key);
    std::string usages;
    // Usages are joined with commas into one extension value, so {"A", "B"} becomes "A,B"; a
    // description without eku gives an empty value.
    for (const auto& oid : description.eku.value_or(std::vector<std::string>{}))
        usages += (usages.empty() ? "" : ",") + oid;
    STACK_OF(X509_EXTENSION)* extensions = sk_X509_EXTENSION_new_null();
    sk_X509_EXTENSION_push(extensions,
                           X509V3_EXT_conf_nid(nullptr, nullptr, NID_ext_key_usage, usages.c_str()));
    // The stack and its extension are freed once add_extensions has encoded them into the request.
    X509_REQ_add_extensions(req, extensions);
    sk_X509_EXTENSION_pop_free(extensions, X509_EXTENSION_free);
    X509_REQ_sign(req, key, EVP_get_digestbyname("md_gost12_256"));
    unsigned char* der = nullptr;
    // With der null, i2d allocates a buffer of n bytes; the bytes are copied into the result
    // before OPENSSL_free releases the buffer.
    const int n = i2d_X509_REQ(req, &der);
    std::string out(reinterpret_cast<char*>(der), std::size_t(n));
    OPENSSL_free(der);
    X509_REQ_free(req);
    EVP_PKEY_free(key);
    return out;
}

// peer_ stands in for the request system and the authorization server; ui_ records every message
// shown, and the assertions read those messages back.
class OperatorPeerTest : public ::testing::Test {
protected:
    ReqsysPeer peer_;
    ScriptedInteraction ui_;
};

TEST_F(OperatorPeerTest, RegisteredOperatorCountersignsARequestAndSignsTheCertificateForm) {
    ASSERT_TRUE(peer_.running());
    auto op = loadOperator(peer_.createOperator());
    ASSERT_TRUE(op);

    // Login and rights.
    auto rights = verifyOperatorCertificate(ui_, op);
    ASSERT_TRUE(rights) << ui_.lastText();
    EXPECT_TRUE(rights->agentMode);
    ASSERT_TRUE(rights->authToken);
    // The thumbprint hex and the auth token from the login go with every later operator call.
    const OperatorFields fields{certificateThumbprintHex(op.get()), rights->authToken};

    // A marker meant for operators: the description needs the operator's fields.
    test::MarkerSpec params;
    params.rights = "operator";
    const std::string marker = peer_.createMarker(params);
    {
        // Without operator fields, an applicant is turned away from an operator marker with this
        // exact message.
        ScriptedInteraction applicant;
        EXPECT_FALSE(fetchRequestDescription(applicant, marker));
        EXPECT_EQ(applicant.lastText(), "Маркер доступа предназначен для работы оператора");
    }
    const auto fetched = fetchRequestDescription(ui_, marker, fields);
    ASSERT_TRUE(fetched) << ui_.lastText();
    const auto& description = fetched.value();

    // The request, countersigned by the operator instead of an SMS code.
    const std::string request = makeRequest(*description);
    // The operator countersigns the DER request, and that signature replaces the SMS code on
    // submission.
    const auto countersignature = signRequestAsOperator(
        op.get(), reinterpret_cast<const unsigned char*>(request.data()), request.size(), &ui_);
    ASSERT_TRUE(countersignature);
    // In operator mode hash, request_signed and authtoken are sent and "code" is left out, because
    // the request system refuses a code alongside operator fields.
    const CallResult sent = callEndpoint(Endpoint::SetRequest, {{"marker", marker},
                                                                {"key_type", "SCARD_TYPE_SOFT"},
                                                                {"key_serial", "0001"},
                                                                {"container", "test-container"},
                                                                {"request", base64Encode(request)},
                                                                {"hash", *fields.thumbprintHex},
                                                                {"request_signed", *countersignature},
                                                                {"authtoken", *fields.authToken}});
    ASSERT_EQ(sent.status, 200) << (sent.body ? sent.body->contents() : "");

    // Issued; fetched and acknowledged by the operator's signature over the form's hash.
    ASSERT_TRUE(peer_.issueCertificate(marker));
    const auto fetchedCertificate = fetchCertificateData(ui_, marker, fields);
    ASSERT_TRUE(fetchedCertificate) << ui_.lastText();
    const auto& certificate = fetchedCertificate.value();
    EXPECT_EQ(certificate->container, "test-container");
    // The form is acknowledged with the operator's login token. Afterwards ui_ holds no message,
    // and the peer has logged the document-sign call.
    EXPECT_TRUE(signCertificateForm(ui_, marker, "", op.get(), rights->authToken)) << ui_.lastText();
    EXPECT_TRUE(ui_.messages.empty()) << ui_.lastText();
    EXPECT_FALSE(peer_.requests("/a/set_document_sign").empty());
}

TEST_F(OperatorPeerTest, OperatorWithoutRightsIsRefused) {
    // The operator is created with both flags false. Refusal ends with exactly one message,
    // captioned «Ошибка».
    auto op = loadOperator(peer_.createOperator("Оператор Без Прав", false, false));
    ASSERT_TRUE(op);
    EXPECT_FALSE(verifyOperatorCertificate(ui_, op));
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].caption, "Ошибка");
}

TEST_F(OperatorPeerTest, LoginCarriesTheCorrelationCookieAfterItIsSet) {
    auto op = loadOperator(peer_.createOperator());
    ASSERT_TRUE(verifyOperatorCertificate(ui_, op)) << ui_.lastText();
    // The first two login steps go out without any cookie. Each of the four later steps is called
    // exactly once and carries exactly one cookie.
    for (const char* endpoint : {"/login/request", "/login/certificate"})
        for (const auto& r : peer_.requests(endpoint)) EXPECT_TRUE(r.cookies.empty()) << endpoint;
    for (const char* endpoint :
         {"/login/ComputeHashForSignature", "/login/VerifySignature", "/login/Users", "/login/Authorize"}) {
        const auto seen = peer_.requests(endpoint);
        ASSERT_EQ(seen.size(), 1u) << endpoint;
        EXPECT_EQ(seen[0].cookies.size(), 1u) << endpoint;
    }
}

#ifdef QUORVEX_CLI_PATH
// The command-line verb over the personal store: what operators script with.
TEST_F(OperatorPeerTest, CommandLineVerifiesAStoredOperator) {
    const auto identity = peer_.createOperator();
    const std::string store = peer_.stateDir() + "/my";
    // The variable is set for this test's scope, so each CLI child started through popen reads its
    // personal store from the peer's state directory.
    test::ScopedEnv personal("QUORVEX_PERSONAL_STORE", store);
    auto run = [](const std::string& arguments) {
        std::string output;
        FILE* pipe =
            popen((std::string(QUORVEX_CLI_PATH) + " " + arguments + " 2>&1 </dev/null").c_str(), "r");
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        const int status = pclose(pipe);
        // WEXITSTATUS takes the exit code out of the wait status that pclose returns.
        return std::make_pair(WEXITSTATUS(status), output);
    };
    ASSERT_EQ(run("store import " + identity.certificateFile + " --key " + identity.keyFile).first, 0);
    const auto [code, output] = run("operator verify --thumbprint " + identity.thumbprint);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("agentMode: yes"), std::string::npos) << output;
    EXPECT_NE(output.find("authtoken: "), std::string::npos) << output;
    // Forty zeros, the hex length of a 20-byte thumbprint, match no stored certificate. The verb
    // then exits with 1 and reports that the certificate is not found.
    const auto [missingCode, missingOutput] = run("operator verify --thumbprint " + std::string(40, '0'));
    EXPECT_EQ(missingCode, 1);
    EXPECT_NE(missingOutput.find("не найден"), std::string::npos) << missingOutput;
}
#endif

}  // namespace
}  // namespace quorvex
