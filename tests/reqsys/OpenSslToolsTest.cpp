// Interoperability with OpenSSL's own tools: a request made by
// "openssl req -engine gost" is accepted, and the certificate issued for it
// verifies against the issuing CA with "openssl verify -engine gost".
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/Base64.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ResultDocuments.h"
#include "support/ReqsysPeer.h"

namespace quorvex {
namespace {

#ifdef QUORVEX_OPENSSL_PROGRAM
// The build may fix the program path; otherwise the shell started by std::system looks up openssl
// on PATH.
const std::string kOpenssl = QUORVEX_OPENSSL_PROGRAM;
#else
const std::string kOpenssl = "openssl";
#endif

// Wraps s in single quotes for the shell. Each embedded quote becomes '\'' (close, escaped quote,
// reopen), so a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command line; its output goes to `log`. Returns the exit status.
int run(const std::string& command, const std::string& log) {
    // Both streams go to the log with >, so each run overwrites it, and readFile(log) after a
    // failure shows only that command's output.
    int rc = std::system((command + " >" + quoted(log) + " 2>&1").c_str());
    // A command killed by a signal has no exit status and reports -1, which never equals the
    // expected 0.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(OpenSslTools, RequestFromOpensslReqIsIssuedAndTheCertificateVerifies) {
    test::ReqsysPeer peer;
    const std::string dir = peer.stateDir() + "/openssl";
    // The files live under the peer's state directory; mkdir -p also succeeds when the directory
    // already exists.
    ASSERT_EQ(std::system(("mkdir -p " + quoted(dir)).c_str()), 0);
    const std::string key = dir + "/key.pem", req = dir + "/req.der", log = dir + "/log.txt";

    ASSERT_EQ(run(kOpenssl + " genpkey -engine gost -algorithm gost2012_256 -pkeyopt paramset:A -out " +
                      quoted(key),
                  log),
              0)
        << readFile(log);
    // -utf8 makes openssl read the Cyrillic subject as UTF-8, and -addext puts the two EKUs into
    // the request.
    ASSERT_EQ(
        run(kOpenssl + " req -engine gost -new -utf8 -key " + quoted(key) +
                " -subj '/C=RU/CN=Тестов Тест Тестович' -addext extendedKeyUsage=clientAuth,emailProtection"
                " -outform DER -out " +
                quoted(req),
            log),
        0)
        << readFile(log);

    // The marker expects the same subject as -subj, in the same order (country, then common name),
    // with the EKUs given as the OIDs of clientAuth and emailProtection.
    test::MarkerSpec params;
    params.subject = {{"2.5.4.6", "RU"}, {"2.5.4.3", "Тестов Тест Тестович"}};
    params.eku = {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"};
    std::string marker = peer.createMarker(params);
    // Each submission first asks for a pincode so the peer records an SMS code, then sends that
    // code with the request. value_or("") lets the call still go out if no code was recorded.
    auto submit = [&](const std::string& der) {
        EXPECT_EQ(callEndpoint(Endpoint::GetPincode, {{"marker", marker}}).status, 200);
        return callEndpoint(Endpoint::SetRequest, {{"code", peer.latestSmsCode(marker).value_or("")},
                                                   {"marker", marker},
                                                   {"key_type", "openssl"},
                                                   {"key_serial", "0"},
                                                   {"container", "openssl-key"},
                                                   {"request", base64Encode(der)}});
    };

    // One flipped bit in the signature value, and the request is refused.
    std::string der = readFile(req);
    std::string flipped = der;
    // Same change as flipSignatureBit: the last byte belongs to the signature value.
    flipped.back() = static_cast<char>(flipped.back() ^ 0x01);
    CallResult refused = submit(flipped);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body ? refused.body->contents() : "",
              "Подпись запроса на сертификат не прошла проверку");

    // The intact request is accepted on the same marker after the refusal, so a refused signature
    // does not use up the marker.
    CallResult accepted = submit(der);
    ASSERT_EQ(accepted.status, 200) << (accepted.body ? accepted.body->contents() : "");
    ASSERT_TRUE(peer.issueCertificate(marker));
    CallResult got = callEndpoint(Endpoint::GetCertificate, {{"marker", marker}});
    ASSERT_EQ(got.status, 200);
    auto data = parseCertificateData(*got.body);
    ASSERT_TRUE(data.ok());
    const std::string certDer = dir + "/cert.der", certPem = dir + "/cert.pem";
    // The temporary ofstream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(certDer, std::ios::binary) << base64Decode(data.value()->certificate);
    // openssl verify is given PEM here, so the DER certificate is converted first.
    ASSERT_EQ(
        run(kOpenssl + " x509 -engine gost -inform DER -in " + quoted(certDer) + " -out " + quoted(certPem),
            log),
        0)
        << readFile(log);
    EXPECT_EQ(
        run(kOpenssl + " verify -engine gost -CAfile " + quoted(peer.issuingCaFile()) + " " + quoted(certPem),
            log),
        0)
        << readFile(log);
    // log now holds the output of verify, and success needs both exit status 0 and the ": OK"
    // line.
    EXPECT_NE(readFile(log).find(": OK"), std::string::npos) << readFile(log);
}

}  // namespace
}  // namespace quorvex
