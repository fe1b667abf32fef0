/*
 * Tests convertRequestDate, which rewrites a "year-month-day hour:minute:second zone" text into
 * the compact form sent with a request. It also tests requestNameValuePairs, which picks the CpRa*
 * name/value pairs from optional start, expiration and period texts and converts only the dates it
 * will send. Finally it tests encodeNameValuePair, which turns one pair into DER.
 */
#include "request/RequestValidity.h"

#include <gtest/gtest.h>

#include "HexBytes.h"
#include "request/EncodeErrors.h"
#include "support/EncoderCode.h"

namespace quorvex {
namespace {

// Surrounding whitespace is trimmed and short fields are zero-padded, so "2024-3-1 9:5:0+3:0"
// gives 20240301090500+03:00; a zone without minutes gets :00. Rejected inputs: a T instead of a
// blank, a missing time, seconds or zone, month or day 0 or out of range, hour 24, zone minutes
// 77, year 0 and an overlong year.
TEST(ConvertRequestDate, Table) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"2024-03-01 09:05:00+03:00", "20240301090500+03:00"},
        {"  2024-3-1 9:5:0+3:0\n", "20240301090500+03:00"},
        {"2024-03-01 09:05:00-05:30", "20240301090500-05:30"},
        {"2024-03-01 09:05:00+03", "20240301090500+03:00"},
        {"2024-03-01 23:59:59+00:00", "20240301235959+00:00"},
        {"2024-03-01T09:05:00+03:00", std::nullopt},  // no blank
        {"2024-03-01", std::nullopt},
        {"2024-03 09:05:00+03:00", std::nullopt},
        {"2024-00-01 09:05:00+03:00", std::nullopt},
        {"0-03-01 09:05:00+03:00", std::nullopt},
        {"2024-03-00 09:05:00+03:00", std::nullopt},
        {"2024-13-01 09:05:00+03:00", std::nullopt},
        {"2024-03-32 09:05:00+03:00", std::nullopt},
        {"2024-03-01 24:00:00+03:00", std::nullopt},
        {"2024-03-01 09:05:00", std::nullopt},     // no zone
        {"2024-03-01 09:05+03:00", std::nullopt},  // one colon
        {"2024-03-01 09:05:00+03:77", std::nullopt},
        {"99999999999-03-01 09:05:00+03:00", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(convertRequestDate(text), expected) << text;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A failed call becomes the single pair ("failed", ""), so each table row can state failure as an
// ordinary expected value.
Pairs pairsOf(std::optional<std::string> start, std::optional<std::string> expiration,
              std::optional<std::string> period, std::uint32_t& error) {
    Pairs out;
    auto pairs = test::withCode(requestNameValuePairs(start, expiration, period), error);
    if (!pairs) return {{"failed", ""}};
    for (const auto& p : *pairs) out.emplace_back(p.name, p.value);
    return out;
}

TEST(RequestNameValuePairs, Table) {
    const std::string start = "2024-03-01 09:05:00+03:00";
    const std::string end = "2025-03-01 09:05:00+03:00";
    struct Case {
        std::optional<std::string> start, expiration, period;
        Pairs expected;
    };
    // A non-empty period wins over the expiration: the period and its units are sent, with Months
    // when the text is a bare number, and a start date joins them when present. Without a period,
    // each non-empty date is sent, except that a start date alone sends nothing. Empty strings
    // count as absent.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "12", {{"CpRaCertPeriod", "12"}, {"CpRaCertPeriodUnits", "Months"}}},
        {std::nullopt, std::nullopt, "1 Years", {{"CpRaCertPeriod", "1"}, {"CpRaCertPeriodUnits", "Years"}}},
        {std::nullopt,
         std::nullopt,
         "15 Calendar Months",
         {{"CpRaCertPeriod", "15"}, {"CpRaCertPeriodUnits", "Calendar Months"}}},
        {start,
         end,
         std::nullopt,
         {{"CpRaStartDate", "20240301090500+03:00"}, {"CpRaExpirationDate", "20250301090500+03:00"}}},
        {start,
         end,
         "",
         {{"CpRaStartDate", "20240301090500+03:00"}, {"CpRaExpirationDate", "20250301090500+03:00"}}},
        {start,
         end,
         "12",
         {{"CpRaStartDate", "20240301090500+03:00"},
          {"CpRaCertPeriod", "12"},
          {"CpRaCertPeriodUnits", "Months"}}},
        {start, std::nullopt, std::nullopt, {}},
        {start, "", "", {}},
        {"", end, std::nullopt, {{"CpRaExpirationDate", "20250301090500+03:00"}}},
        {std::nullopt, std::nullopt, std::nullopt, {}},
        // Dates that would be sent must convert; one that would not be sent does not matter.
        {start, "someday", std::nullopt, {{"failed", ""}}},
        {"yesterday", end, std::nullopt, {{"failed", ""}}},
        {"yesterday", std::nullopt, "12", {{"failed", ""}}},
        {"yesterday", std::nullopt, std::nullopt, {}},
        {std::nullopt, "someday", "12", {{"CpRaCertPeriod", "12"}, {"CpRaCertPeriodUnits", "Months"}}},
    };
    for (const auto& c : cases) {
        std::uint32_t error = 1;
        auto got = pairsOf(c.start, c.expiration, c.period, error);
        EXPECT_EQ(got, c.expected) << c.start.value_or("-") << " / " << c.expiration.value_or("-") << " / "
                                   << c.period.value_or("-");
        // kErrorInvalidDate must be written only for a failed row; every other row must leave 0.
        const bool failed = got == Pairs{{"failed", ""}};
        EXPECT_EQ(error, failed ? kErrorInvalidDate : 0u);
    }
}

TEST(RequestNameValuePairs, EncodedAsTwoBmpStrings) {
    // Each value is a BMPString inside one SEQUENCE; 'Я' is U+042F, so its content is 04 2F.
    EXPECT_EQ(test::bytesToHex(encodeNameValuePair({"A", "Я"})), "30 08 1E 02 00 41 1E 02 04 2F");
}

}  // namespace
}  // namespace quorvex
