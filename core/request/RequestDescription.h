#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/InputBudgets.h"
#include "common/Result.h"
#include "common/VariableBuffer.h"
#include "crypto/GostAlgorithm.h"

namespace quorvex {

// The request description the CA prepared for one access marker. Texts are UTF-8.
struct remoteRequestData {
    std::optional<std::string> request_id;
    std::optional<std::string> template_;  // element "template"
    std::optional<std::string> subject_quoted;
    std::optional<std::vector<std::string>> eku;
    std::optional<std::string> code;
    std::optional<std::string> hash;  // decoded "hash_quoted" bytes
    std::array<unsigned char, 20> computedHash{};
    bool export_ = false;  // element "export"
    bool license = false;
    bool egais = false;
    std::optional<std::string> token_type;
    bool embedCPLicense = false;
    std::optional<std::string> certStartDate;
    std::optional<std::string> certExpirationDate;
    std::optional<std::string> certPeriod;
    std::optional<std::string> policyLevel;
    bool nonqualified = false;
    GostAlgorithm cryptoStandart = kGost2012_256;
    int cryptoProvider = 0;  // 0 none, 1 CryptoPro, 2 ViPNet
    std::optional<std::string> templateOid;
    std::uint32_t ord = 0;
    std::optional<std::int32_t> identificationKind;
    std::optional<std::string> subjectAltName;
};

// Reads a request description as its bytes arrive (a response body streamed
// from the network, or a buffer in chunks), held to the description's row of
// the budget table: total bytes, one kept text, "oid" entries, elements and
// depth. Texts are held only for the elements the record keeps. A document
// past any bound is refused at once (code 1, with refusal() saying which), so
// memory and time stay bounded whatever the server sends.
class RequestDescriptionParser {
public:
    RequestDescriptionParser();
    ~RequestDescriptionParser();
    RequestDescriptionParser(const RequestDescriptionParser&) = delete;
    RequestDescriptionParser& operator=(const RequestDescriptionParser&) = delete;

    // Parses the next bytes; false once the document is refused (later bytes are ignored).
    [[nodiscard]] bool feed(const char* data, std::size_t n);
    // Ends the document: the record, or RequestSystemError 1, 6 or 7 as below.
    Result<std::shared_ptr<remoteRequestData>> finish();
    // Set when the document was refused for exceeding its budget.
    const std::optional<BudgetRefusal>& refusal() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads the "/a/get_subject" answer with its integrity check: the record, or
// RequestSystemError 1 (not well-formed or over its budget, then `refusal` says
// which bound), 6 (required data missing) or 7 (digest mismatch).
Result<std::shared_ptr<remoteRequestData>> parseRequestDescription(
    ASVariableBuffer& body, std::optional<BudgetRefusal>* refusal = nullptr);

// The integrity digest the request system puts into "hash_quoted": SHA-1 over
// the texts of every subject_quoted, every oid inside eku and every export, in
// document order, as 40 upper-case hexadecimal digits. The server side uses it.
class DescriptionDigest {
public:
    DescriptionDigest();
    ~DescriptionDigest();
    // Owns its digest context: a copy would free it twice.
    DescriptionDigest(const DescriptionDigest&) = delete;
    DescriptionDigest& operator=(const DescriptionDigest&) = delete;
    void add(std::string_view text);
    // Nothing when the digest could not be made (no context, a failed step).
    [[nodiscard]] std::optional<std::array<unsigned char, 20>> finish();
    static std::string hex(const std::array<unsigned char, 20>& digest);

private:
    void* ctx_;
    bool ok_ = false;
};

}  // namespace quorvex
