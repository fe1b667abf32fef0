#pragma once
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvex {

// Everything the program reads from outside (a server, a file, a token
// library) has a budget: the most bytes, the most entries of each repeated
// kind, the deepest nesting and the longest time it may take. Each reader
// enforces its row while it reads, so a hostile input is refused after at
// most its budget's worth of work and memory, never after it is all in.
enum class BudgetedInput {
    RequestDescription,  // the get_subject answer
    ResultDocument,      // the other answers of the request system
    LoginAnswer,         // the authorization server's answers
    Certificate,         // DER, PEM or Base64, from a server, a file, a token or the store
    Request,             // a PKCS #10 request read from a file
    KeyFile,             // a private key file of the personal store
    JournalLine,         // one line of the enrollment journal
    TokenAnswer,         // one list or attribute value a token library returns
    ObjectIdentifier,    // one OID inside a certificate or request
};

struct InputBudget {
    BudgetedInput input;
    std::string_view name;      // the input in the nominative, capitalised: "Описание запроса"
    std::int64_t maxBytes;      // the whole input
    std::int64_t maxTextBytes;  // one element's text, where texts are kept; 0 when not separate
    std::int64_t maxEntries;    // of each repeated kind; 0 when it has none
    std::string_view entries;   // the repeated kind in the genitive plural: "элементов"
    std::int64_t maxElements;   // every element or item together; 0 when not counted separately
    int maxDepth;               // nesting; 0 when the input has none to speak of
    std::chrono::seconds maxTime;  // wall-clock bound; 0 when bytes and linear reading bound it
};

// The whole table, one row per input, in the order of BudgetedInput.
std::span<const InputBudget> inputBudgets();
const InputBudget& inputBudget(BudgetedInput input);

// Derivation rounds a key file may demand (PBKDF2 iterations, or scrypt's
// N·p). OpenSSL writes 2,048, current guidance asks for some hundred
// thousand; a million leaves room for any real tool and still ends in seconds.
inline constexpr std::uint64_t kMaxKeyDerivationRounds = 1'000'000;

// What was too large.
enum class BudgetLimit { Bytes, TextBytes, Entries, Elements, Depth, Time };

// Which limit a reader hit, and on what (an element's name, where it has one).
struct BudgetRefusal {
    BudgetedInput input;
    BudgetLimit limit;
    std::string entry;  // the element or entry kind, shown in «»; empty when none
};

// The Russian sentence for a refusal, naming the input and the limit:
// "Описание запроса больше допустимого размера (4 МБ)".
std::string budgetRefusalText(const BudgetRefusal& refusal);

// A size as people read it: "4 МБ", "512 КБ", "32767 байт".
std::string byteSizeText(std::int64_t bytes);
// A count with thin grouping: "1 000 000".
std::string countText(std::uint64_t count);

}  // namespace quorvex
