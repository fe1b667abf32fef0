/*
 * Keeps one fixed row of limits for each kind of outside input and turns a reader's refusal into a
 * Russian sentence. Readers look up their row with inputBudget. When a limit is hit they build a
 * BudgetRefusal, which budgetRefusalText renders using the limit's value from the same row, read
 * through limitText. Sizes and counts all go through byteSizeText and countText, so every message
 * writes numbers the same way.
 */
#include "common/InputBudgets.h"

#include <array>

namespace quorvex {
namespace {

// Binary units: byteSizeText prints a whole multiple of these as МБ or КБ, so the table's bounds
// are written in them.
constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;
constexpr std::chrono::seconds kCallTime{120};  // the transport's bound on one whole call

// Real answers are a few kilobytes: descriptions hold a dozen texts and a
// handful of usages, certificates two or three kilobytes, keys well under
// one. Each bound leaves two or three orders of magnitude above that.
constexpr std::array<InputBudget, 9> kBudgets{{
    {BudgetedInput::RequestDescription, "Описание запроса", 4 * MiB, 1 * MiB, 1024, "элементов", 100000, 32,
     kCallTime},
    {BudgetedInput::ResultDocument, "Ответ системы заявок", 4 * MiB, 1 * MiB, 0, "", 10000, 32, kCallTime},
    {BudgetedInput::LoginAnswer, "Ответ сервера авторизации", 32767, 0, 0, "", 0, 0, kCallTime},
    {BudgetedInput::Certificate, "Сертификат", 256 * KiB, 512 * KiB, 0, "", 0, 32, std::chrono::seconds{0}},
    {BudgetedInput::Request, "Запрос на сертификат", 256 * KiB, 512 * KiB, 0, "", 0, 32,
     std::chrono::seconds{0}},
    {BudgetedInput::KeyFile, "Файл закрытого ключа", 1 * MiB, 0,
     static_cast<std::int64_t>(kMaxKeyDerivationRounds), "итераций", 0, 0, std::chrono::seconds{0}},
    {BudgetedInput::JournalLine, "Запись журнала", 64 * KiB, 0, 0, "", 0, 0, std::chrono::seconds{0}},
    {BudgetedInput::TokenAnswer, "Ответ ключевого носителя", 1 * MiB, 0, 4096, "записей", 0, 0,
     std::chrono::seconds{0}},
    // One arc of 20 base-128 groups holds 140 bits: more than the 128-bit
    // UUID arcs under 2.25, the largest any registry hands out.
    {BudgetedInput::ObjectIdentifier, "Идентификатор объекта", 4 * KiB, 20, 0, "", 0, 0,
     std::chrono::seconds{0}},
}};

// Picks the row's value for the limit that was hit and formats it as a size, a count or seconds:
// KeyFile's Entries gives "1 000 000" and ResultDocument's Time gives "120 с".
std::string limitText(const InputBudget& b, BudgetLimit limit) {
    switch (limit) {
        case BudgetLimit::Bytes:
            return byteSizeText(b.maxBytes);
        case BudgetLimit::TextBytes:
            return byteSizeText(b.maxTextBytes);
        case BudgetLimit::Entries:
            return countText(static_cast<std::uint64_t>(b.maxEntries));
        case BudgetLimit::Elements:
            return countText(static_cast<std::uint64_t>(b.maxElements));
        case BudgetLimit::Depth:
            return countText(static_cast<std::uint64_t>(b.maxDepth));
        case BudgetLimit::Time:
            return countText(static_cast<std::uint64_t>(b.maxTime.count())) + " с";
    }
    return {};
}

}  // namespace

std::span<const InputBudget> inputBudgets() {
    return kBudgets;
}

// Linear search over the nine rows. Every enumerator has a row, so the fallback to the first row
// is reached only for a value outside the enumeration.
const InputBudget& inputBudget(BudgetedInput input) {
    for (const auto& row : kBudgets)
        if (row.input == input) return row;
    return kBudgets.front();
}

std::string countText(std::uint64_t count) {
    std::string digits = std::to_string(count);
    std::string out;
    // Groups of three set off by a no-break space, as Russian texts write numbers.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A no-break space goes before each digit whose remaining count is a multiple of three,
        // but only for five or more digits: 1000000 gives "1 000 000", while 4096 stays "4096".
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits.size() > 4) out += "\u00A0";
        out.push_back(digits[i]);
    }
    return out;
}

std::string byteSizeText(std::int64_t bytes) {
    // Only exact multiples take a larger unit: 4·MiB gives "4 МБ", while 1536 bytes is not a whole
    // number of kibibytes and stays "1536 байт".
    if (bytes >= MiB && bytes % MiB == 0) return countText(static_cast<std::uint64_t>(bytes / MiB)) + " МБ";
    if (bytes >= KiB && bytes % KiB == 0) return countText(static_cast<std::uint64_t>(bytes / KiB)) + " КБ";
    return countText(static_cast<std::uint64_t>(bytes)) + " байт";
}

std::string budgetRefusalText(const BudgetRefusal& refusal) {
    const InputBudget& b = inputBudget(refusal.input);
    const std::string name(b.name);
    const std::string limit = limitText(b, refusal.limit);
    // The name is quoted with a leading space so it can be spliced straight into the sentence; an
    // empty entry adds nothing.
    const std::string entry = refusal.entry.empty() ? std::string() : " «" + refusal.entry + "»";
    switch (refusal.limit) {
        case BudgetLimit::Bytes:
            return name + " больше допустимого размера (" + limit + ")";
        case BudgetLimit::TextBytes:
            // With an element the sentence names it, as in "Описание запроса содержит элемент «x»
            // больше допустимого размера (1 МБ)"; without one it speaks of a value.
            return name + " содержит" + (entry.empty() ? " значение" : " элемент" + entry) +
                   " больше допустимого размера (" + limit + ")";
        case BudgetLimit::Entries:
            return name + " содержит больше допустимого числа " + std::string(b.entries) + entry + " (" +
                   limit + ")";
        case BudgetLimit::Elements:
            return name + " содержит больше допустимого числа элементов (" + limit + ")";
        case BudgetLimit::Depth:
            return name + " содержит больше допустимого числа уровней вложенности (" + limit + ")";
        case BudgetLimit::Time:
            return name + ": истекло допустимое время чтения (" + limit + ")";
    }
    return name;
}

}  // namespace quorvex
