#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"

namespace quorvex {

// One component of a distinguished name string (UTF-8 texts).
struct tripleValueWide {
    std::string type;   // dotted-decimal OID as written, e.g. "2.5.4.3"
    std::string value;  // after unquoting; what the request carries
    // What the user sees: the value, or for an unstructured name written as
    // "#" and hexadecimal digits the decoded text (absent when undecodable).
    std::optional<std::string> display;
};

// The components in the order of the string, duplicates kept.
using NameComponents = std::vector<tripleValueWide>;

inline constexpr std::string_view kOidCommonName = "2.5.4.3";
inline constexpr std::string_view kOidCountry = "2.5.4.6";
inline constexpr std::string_view kOidEmail = "1.2.840.113549.1.9.1";
inline constexpr std::string_view kOidUnstructuredName = "1.2.840.113549.1.9.2";
inline constexpr std::string_view kOidInn = "1.2.643.3.131.1.1";
inline constexpr std::string_view kOidOgrn = "1.2.643.100.1";
inline constexpr std::string_view kOidSnils = "1.2.643.100.3";
inline constexpr std::string_view kOidInnLegalEntity = "1.2.643.100.4";
inline constexpr std::string_view kOidOgrnip = "1.2.643.100.5";

// Splits a name string such as `2.5.4.3="Иванов, Иван",2.5.4.6=RU` into its
// components. Never fails on content: unusable pieces are skipped.
NameComponents parseNameComponents(std::string_view text);
[[nodiscard]] std::optional<NameComponents> parseNameString(const std::optional<std::string>& text);

// The text inside an unstructured name written as "#" and hexadecimal digits
// (one BER element); nothing when there are no digits or no content.
[[nodiscard]] std::optional<std::string> decodeHexNameValue(std::string_view value);

// The DER `Name`: one RDN per component in list order, each with one
// attribute, its string type chosen by the OID. On failure the encoder's code
// (kEncodeMissingInput for an absent list).
[[nodiscard]] Result<std::string> encodeSubjectName(const std::optional<NameComponents>& components);

}  // namespace quorvex
