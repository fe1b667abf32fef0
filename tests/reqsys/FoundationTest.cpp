// The reference request system serves the version and request descriptions
// from its markers, and answers any endpoint with an injected fault.
#include <gtest/gtest.h>

#include <chrono>

#include "common/RequestSystemError.h"
#include "reqsys/Endpoints.h"
#include "reqsys/ResultDocuments.h"
#include "request/RequestDescription.h"
#include "support/ReqsysPeer.h"

namespace quorvex {
namespace {

using test::FaultSpec;
using test::MarkerSpec;
using test::ReqsysPeer;

// Returns an empty string when the call produced no body, so failure messages and comparisons also
// work for results such as a dropped connection.
std::string bodyText(const CallResult& r) {
    return r.body ? r.body->contents() : std::string();
}

// Gtest builds a new fixture for each test, so each test works with its own ReqsysPeer instance.
class ReqsysFoundation : public ::testing::Test {
protected:
    ReqsysPeer peer;
};

TEST_F(ReqsysFoundation, ServesVersionAndDescriptionThatPassesTheClientsIntegrityCheck) {
    peer.setVersion("2.5.1");
    // The version endpoint takes no fields, and the body is read back through the client's own
    // parser, so both the document format and the value are checked.
    CallResult version = callEndpoint(Endpoint::GetVersion, {});
    ASSERT_EQ(version.status, 200);
    ASSERT_TRUE(version.body);
    EXPECT_EQ(parseVersionDocument(*version.body).value(), "2.5.1");

    MarkerSpec params;
    // Values that need quoting and XML escaping must reach the client unchanged.
    params.subject = {{"2.5.4.3", "ООО \"Рога & Копыта\", филиал <Север>"}, {"2.5.4.6", "RU"}};
    params.eku = {"1.3.6.1.5.5.7.3.2", "1.2.643.2.2.34.6"};
    params.policyLevel = "KC2";
    params.identificationKind = 0;
    params.tokenType = "SCARD_TYPE_RUTOKEN_ECP";
    params.exportable = true;
    std::string marker = peer.createMarker(params);
    ASSERT_FALSE(marker.empty());

    CallResult subject = callEndpoint(Endpoint::GetSubject, {{"marker", marker}});
    ASSERT_EQ(subject.status, 200) << bodyText(subject);
    auto parsed = parseRequestDescription(*subject.body);
    ASSERT_TRUE(parsed.ok()) << "code " << parsed.error().value;
    auto d = parsed.value();
    // Worked example of the quoting rule: the first value contains quotes and commas, so it is
    // wrapped in double quotes and each inner quote is doubled. RU has nothing to quote and stays
    // bare. The ampersand and angle brackets arrive literally, so the parser undid the XML
    // escaping.
    EXPECT_EQ(d->subject_quoted, "2.5.4.3=\"ООО \"\"Рога & Копыта\"\", филиал <Север>\",2.5.4.6=RU");
    EXPECT_EQ(d->eku, (std::vector<std::string>{"1.3.6.1.5.5.7.3.2", "1.2.643.2.2.34.6"}));
    EXPECT_EQ(d->policyLevel, "KC2");
    EXPECT_EQ(d->identificationKind, 0);
    EXPECT_EQ(d->token_type, "SCARD_TYPE_RUTOKEN_ECP");
    EXPECT_TRUE(d->export_);
    // The params never set a crypto standard, so this checks the value the description carries by
    // default.
    EXPECT_EQ(d->cryptoStandart, kGost2012_256);
}

// An unknown marker yields both HTTP 403 and the WrongMarker code, with the plain text as the
// body.
TEST_F(ReqsysFoundation, RefusesUnknownMarkerWithForbiddenAndRussianText) {
    CallResult r = callEndpoint(Endpoint::GetSubject, {{"marker", "no-such-marker"}});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.code, RequestSystemError::WrongMarker);
    EXPECT_EQ(bodyText(r), "Неверный маркер доступа");
}

TEST_F(ReqsysFoundation, InjectedFaultsReachTheClient) {
    // A marker with default parameters is enough here, since only the delivery of the answer is
    // under test.
    std::string marker = peer.createMarker();

    // times = 1 limits the fault to a single call.
    peer.setFault("/a/get_subject", FaultSpec{.status = 500, .body = "сбой", .times = 1});
    CallResult r = callEndpoint(Endpoint::GetSubject, {{"marker", marker}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(bodyText(r), "сбой");
    // Used up: the next call is served normally.
    EXPECT_EQ(callEndpoint(Endpoint::GetSubject, {{"marker", marker}}).status, 200);

    peer.setFault("/a/get_subject", FaultSpec{.omit = {"subject_quoted"}});
    r = callEndpoint(Endpoint::GetSubject, {{"marker", marker}});
    ASSERT_EQ(r.status, 200);
    // With subject_quoted left out, the document still arrives with status 200, and the failure
    // shows only in parsing, as error value 6.
    auto parsed = parseRequestDescription(*r.body);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().value, 6);

    peer.setFault("/a/get_subject", FaultSpec{.truncate = 40});
    r = callEndpoint(Endpoint::GetSubject, {{"marker", marker}});
    // Cutting the body to its first 40 bytes gives a different parse error value, 1, than the
    // missing field does.
    parsed = parseRequestDescription(*r.body);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().value, 1);

    peer.setFault("/a/get_subject", FaultSpec{.drop = true});
    r = callEndpoint(Endpoint::GetSubject, {{"marker", marker}});
    // A dropped connection has no HTTP status, so it is reported as -1 together with ServerError.
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.code, RequestSystemError::ServerError);

    peer.setFault("/a/get_version", FaultSpec{.headers = {"X-Autoenroll: yes"}, .delayMs = 300});
    // steady_clock never goes backwards, so a clock change cannot skew the measured delay.
    auto start = std::chrono::steady_clock::now();
    CallResult v = callEndpoint(Endpoint::GetVersion, {});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(v.status, 200);
    // autoEnroll comes from the injected header, while the status stays 200.
    EXPECT_TRUE(v.autoEnroll);

    peer.clearFaults();
    // After clearFaults, the drop fault set earlier on get_subject no longer applies.
    EXPECT_EQ(callEndpoint(Endpoint::GetSubject, {{"marker", marker}}).status, 200);
}

}  // namespace
}  // namespace quorvex
