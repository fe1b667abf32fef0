/*
 * Turns the request system's date texts into the compact form the CA's name-value pairs use,
 * builds the validity pairs from a start date, an expiration date and a period, and encodes each
 * pair as DER. convertRequestDate splits the text into fields, reads each field's leading digits
 * through leadingNumber and fieldValue, checks every field against its range, and then formats the
 * result. requestNameValuePairs calls convertRequestDate for each date it will send. If any of
 * those conversions fails, the whole list fails with kErrorInvalidDate.
 */
#include "request/RequestValidity.h"

#include <cstdio>

#include "request/Der.h"
#include "request/EncodeErrors.h"
#include "xml/TextConversions.h"

namespace quorvex {
namespace {

// The leading decimal digits of a field; nothing without any, or when the
// number could not possibly be a date field.
std::optional<int> leadingNumber(std::string_view field) {
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    // Blanks and tabs before the digits are skipped, and anything after the digits is ignored, so
    // "12abc" gives 12.
    int value = 0;
    std::size_t i = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') {
        // Checked before each digit is added, so at most six digits are taken: "123456" gives
        // 123456, while "1234567" gives nothing. This keeps the int far from overflow, and no
        // six-digit value passes any range check anyway.
        if (value > 99999) return std::nullopt;
        value = value * 10 + (field[i] - '0');
        ++i;
    }
    // A field with no leading digit, such as "" or "x1", gives nothing.
    if (i == 0) return std::nullopt;
    return value;
}

// -1 for a field without digits, which no range below admits.
int fieldValue(std::string_view field) {
    // Every range below has a lower bound of 0 or more, so -1 always fails it.
    return leadingNumber(field).value_or(-1);
}

bool within(int v, int low, int high) {
    return v >= low && v <= high;
}

}  // namespace

// Trims bytes up to 32 (space and control characters) from both ends. For example, "2024-03-01
// 09:05:00+03:00" gives "20240301090500+03:00".
std::optional<std::string> convertRequestDate(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);

    // Only the first blank splits date from time. Any blanks after it stay in the time, and
    // leadingNumber skips them only at the start of the hours.
    const auto blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view date = text.substr(0, blank);
    std::string_view time = text.substr(blank + 1);

    const auto dash1 = date.find('-');
    if (dash1 == std::string_view::npos) return std::nullopt;
    const auto dash2 = date.find('-', dash1 + 1);
    if (dash2 == std::string_view::npos) return std::nullopt;
    // The day is read from everything after the second dash, so a trailing third dash and its text
    // are ignored by the digit reading.
    const int year = fieldValue(date.substr(0, dash1));
    const int month = fieldValue(date.substr(dash1 + 1, dash2 - dash1 - 1));
    const int day = fieldValue(date.substr(dash2 + 1));

    // The first '+' is taken, and '-' is looked for only when there is no '+'. The sign found is
    // written to the output as it is, so "-05:00" keeps its minus.
    auto sign = time.find('+');
    if (sign == std::string_view::npos) sign = time.find('-');
    if (sign == std::string_view::npos) return std::nullopt;
    std::string_view clock = time.substr(0, sign);
    std::string_view zone = time.substr(sign + 1);
    const auto colon1 = clock.find(':');
    if (colon1 == std::string_view::npos) return std::nullopt;
    const auto colon2 = clock.find(':', colon1 + 1);
    if (colon2 == std::string_view::npos) return std::nullopt;
    const int hours = fieldValue(clock.substr(0, colon1));
    const int minutes = fieldValue(clock.substr(colon1 + 1, colon2 - colon1 - 1));
    const int seconds = fieldValue(clock.substr(colon2 + 1));
    // A zone without a colon gives 0 minutes: "+03" reads as 03:00. "+0300", however, reads as 300
    // hours and fails the range check.
    const auto zoneColon = zone.find(':');
    const int zoneHours = fieldValue(zone.substr(0, zoneColon));
    const int zoneMinutes = zoneColon == std::string_view::npos ? 0 : fieldValue(zone.substr(zoneColon + 1));

    // A value outside its field would be sent to the CA as a different date.
    if (!within(year, 1, 9999) || !within(month, 1, 12) || !within(day, 1, 31) || !within(hours, 0, 23) ||
        !within(minutes, 0, 59) || !within(seconds, 0, 60) || !within(zoneHours, 0, 14) ||
        !within(zoneMinutes, 0, 59))
        return std::nullopt;

    // Once the ranges have passed, each field fits its width: 14 digits, a sign and "hh:mm" make
    // 20 characters. A year of 5 prints as "0005".
    char out[32];
    std::snprintf(out, sizeof out, "%04d%02d%02d%02d%02d%02d%c%02d:%02d", year, month, day, hours, minutes,
                  seconds, time[sign], zoneHours, zoneMinutes);
    return std::string(out);
}

Result<std::vector<NameValuePair>> requestNameValuePairs(const std::optional<std::string>& certStartDate,
                                                         const std::optional<std::string>& certExpirationDate,
                                                         const std::optional<std::string>& certPeriod) {
    std::vector<NameValuePair> validity;
    // A non-empty period takes precedence, and the expiration date is then neither read nor
    // checked. "12 Months" splits at the first blank into "12" and "Months"; "6" alone gets the
    // unit "Months"; "12 " gives an empty unit.
    if (certPeriod && !certPeriod->empty()) {
        const auto blank = certPeriod->find(' ');
        if (blank == std::string::npos) {
            validity.push_back({"CpRaCertPeriod", *certPeriod});
            validity.push_back({"CpRaCertPeriodUnits", "Months"});
        } else {
            validity.push_back({"CpRaCertPeriod", certPeriod->substr(0, blank)});
            validity.push_back({"CpRaCertPeriodUnits", certPeriod->substr(blank + 1)});
        }
    } else if (certExpirationDate && !certExpirationDate->empty()) {
        auto converted = convertRequestDate(*certExpirationDate);
        if (!converted) return encoderError(kErrorInvalidDate);
        validity.push_back({"CpRaExpirationDate", *converted});
    }

    std::vector<NameValuePair> pairs;
    // A start date is converted only when a period or an expiration date is being sent. On its own
    // it is ignored, so a bad start date then causes no error.
    if (!validity.empty() && certStartDate && !certStartDate->empty()) {
        auto converted = convertRequestDate(*certStartDate);
        if (!converted) return encoderError(kErrorInvalidDate);
        pairs.push_back({"CpRaStartDate", *converted});
    }
    // The start date, when there is one, comes first, followed by the validity pairs in the order
    // they were added.
    pairs.insert(pairs.end(), validity.begin(), validity.end());
    return pairs;
}

std::string encodeNameValuePair(const NameValuePair& pair) {
    // Both texts go from UTF-8 to UTF-16 before being written as BMPStrings, and each pair becomes
    // a SEQUENCE of the two.
    return der::sequence(der::bmpString(utf8ToUtf16(pair.name)) + der::bmpString(utf8ToUtf16(pair.value)));
}

}  // namespace quorvex
