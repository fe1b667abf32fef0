#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Record.h"

namespace quorvex::reqsys {

// A marker's request description in the readable form the admin verb takes:
// one "key = value" per line ('#' starts a comment). Keys are the description
// document's element names (request_id, template, subject_quoted, eku,
// cryptoStandart, token_type, templateOid, policyLevel, certStartDate,
// certExpirationDate, certPeriod, identificationKind, subjectAltName, code,
// export, license, egais, embedCPLicense, nonqualified, cryptoProvider, ord,
// hash_quoted) or friendlier aliases (subject = OID=value, one per line;
// subject_alt_name = OID=value; algorithm; carrier; template_oid; policy_level;
// cert_start; cert_expiration; cert_period; identification_kind), plus the
// server's own settings: marker, auto_issue (yes/no), issue_delay (seconds),
// rights (applicant, operator or any: who may use the marker).
//
// The result is the normalised marker record (element names as keys), or an
// error text.
std::optional<Record> parseReadableDescription(std::string_view text, std::string* error);

// Fills in what a description must carry (request_id, template, a default
// subject and EKUs, the algorithm) when the readable form left it out.
void completeDescription(Record& description);

// Writes a subject name string from OID=value pairs, quoting values that hold
// a separator or a quote so the client's name parser reads them back exactly.
std::string composeNameString(const std::vector<std::pair<std::string, std::string>>& pairs);
// Reads such a string back (the client's grammar), for checking requests.
std::vector<std::pair<std::string, std::string>> parseNameString(std::string_view text);

// The "/a/get_subject" document with its integrity digest; elements named in
// `omit` (any letter case) are left out, the digest covering what is written.
std::string renderDescription(const Record& marker, const std::set<std::string>& omit = {});

// XML character data for any valid UTF-8 text: markup characters and CR
// become references, so the parser hands back exactly the same bytes.
std::string xmlText(std::string_view text);

bool isDottedOid(std::string_view text);
bool isXmlSafeUtf8(std::string_view text);

}  // namespace quorvex::reqsys
