// Every reader of a server's document refuses, while it reads, what is past
// its budget, and says in Russian what was too large.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/InputBudgets.h"
#include "common/RequestSystemError.h"
#include "reqsys/ResultDocuments.h"
#include "request/RequestDescription.h"

using namespace quorvex;

namespace {

// The cases derive every bound from these rows, while the expected Russian texts fix the numbers,
// so changing a limit makes the text checks fail until the texts follow.
const InputBudget& description = inputBudget(BudgetedInput::RequestDescription);
const InputBudget& resultDocument = inputBudget(BudgetedInput::ResultDocument);

std::string repeated(const std::string& piece, std::int64_t times) {
    std::string out;
    out.reserve(piece.size() * static_cast<std::size_t>(times));
    for (std::int64_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Gives depth levels of one element; nested(2) is <a><a></a></a>.
std::string nested(std::int64_t depth) {
    return repeated("<a>", depth) + repeated("</a>", depth);
}

// Fed in 32 KiB pieces, as the network hands a streamed answer over.
std::optional<std::string> descriptionRefusal(const std::string& body) {
    RequestDescriptionParser parser;
    // Stops feeding once feed returns false, because a refusal ends the read partway. finish still
    // runs so its result can be checked.
    for (std::size_t at = 0; at < body.size(); at += 32768)
        if (!parser.feed(body.data() + at, std::min<std::size_t>(32768, body.size() - at))) break;
    const auto result = parser.finish();
    // No refusal means every budget held, whatever the parse gave. With a refusal, the document
    // must also fail as BadXml.
    if (!parser.refusal()) return std::nullopt;
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.error(), requestSystemError(RequestSystemError::BadXml));
    return budgetRefusalText(*parser.refusal());
}

// The whole body is read from one buffer, and any exceeded budget comes back through the out
// parameter.
std::optional<std::string> certificateDataRefusal(const std::string& body) {
    ASVariableBuffer buffer;
    EXPECT_TRUE(buffer.append(body));
    std::optional<BudgetRefusal> refusal;
    const auto result = parseCertificateData(buffer, &refusal);
    if (!refusal) return std::nullopt;
    EXPECT_FALSE(result.ok());
    return budgetRefusalText(*refusal);
}

}  // namespace

// Each bound is hit exactly. maxDepth levels pass and one more is refused. maxElements <x/> plus
// the root is one element too many. maxBytes spaces plus the root tags go past the byte bound. oid
// counts as an entry only inside eku.
TEST(InputBudgets, TheDescriptionIsRefusedAtEachBoundAndAcceptedJustBelow) {
    const std::int64_t oids = description.maxEntries;
    const std::string oid = "<oid>1.2.643.100.113.1</oid>";
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::string> refusal;
    } cases[] = {
        {"as many oid as allowed", "<r><eku>" + repeated(oid, oids) + "</eku></r>", std::nullopt},
        {"one oid more", "<r><eku>" + repeated(oid, oids + 1) + "</eku></r>",
         "Описание запроса содержит больше допустимого числа элементов «oid» (1024)"},
        {"oid outside eku are not entries", "<r>" + repeated(oid, oids + 1) + "</r>", std::nullopt},
        {"nesting as deep as allowed", nested(description.maxDepth), std::nullopt},
        {"one level deeper", nested(description.maxDepth + 1),
         "Описание запроса содержит больше допустимого числа уровней вложенности (32)"},
        {"too many elements", "<r>" + repeated("<x/>", description.maxElements) + "</r>",
         "Описание запроса содержит больше допустимого числа элементов (100\u00A0000)"},
        {"a kept text too long",
         "<r><subject_quoted>" + std::string(static_cast<std::size_t>(description.maxTextBytes) + 1, 's') +
             "</subject_quoted></r>",
         "Описание запроса содержит элемент «subject_quoted» больше допустимого размера (1 МБ)"},
        {"too many bytes", "<r>" + std::string(static_cast<std::size_t>(description.maxBytes), ' ') + "</r>",
         "Описание запроса больше допустимого размера (4 МБ)"},
    };
    for (const auto& c : cases) EXPECT_EQ(descriptionRefusal(c.body), c.refusal) << c.what;
}

// Cert text is measured against the Certificate budget (256 KB), not the document's 1 MB text
// bound. Wrapping nested(maxDepth) in <r> makes one level too many.
TEST(InputBudgets, ResultDocumentsAndTheirCertificateAreRefusedAtTheirBounds) {
    const std::string certificateText(
        static_cast<std::size_t>(inputBudget(BudgetedInput::Certificate).maxTextBytes) + 1, 'Q');
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::string> refusal;
    } cases[] = {
        {"a certificate past its size", "<r><cert>" + certificateText + "</cert><container>c</container></r>",
         "Сертификат больше допустимого размера (256 КБ)"},
        {"nesting", "<r>" + nested(resultDocument.maxDepth) + "</r>",
         "Ответ системы заявок содержит больше допустимого числа уровней вложенности (32)"},
        {"elements", "<r>" + repeated("<x/>", resultDocument.maxElements) + "</r>",
         "Ответ системы заявок содержит больше допустимого числа элементов (10\u00A0000)"},
        {"one text",
         "<r><container>" + std::string(static_cast<std::size_t>(resultDocument.maxTextBytes) + 1, 'c') +
             "</container></r>",
         "Ответ системы заявок содержит элемент «container» больше допустимого размера (1 МБ)"},
        {"bytes", "<r>" + std::string(static_cast<std::size_t>(resultDocument.maxBytes), ' ') + "</r>",
         "Ответ системы заявок больше допустимого размера (4 МБ)"},
        // The detector: an ordinary answer passes.
        {"an ordinary answer", "<r><cert>TUlJ</cert><container>c</container></r>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(certificateDataRefusal(c.body), c.refusal) << c.what;
}

// Each row's input equals its position in the table.
TEST(InputBudgets, EveryInputHasOneRowAndEveryLimitItsWords) {
    // One row per input, in order, each with a name and a byte bound.
    std::size_t index = 0;
    for (const auto& row : inputBudgets()) {
        EXPECT_EQ(static_cast<std::size_t>(row.input), index++);
        EXPECT_FALSE(row.name.empty());
        EXPECT_GT(row.maxBytes, 0);
    }
    // Limits print as bytes, seconds or a count, with thousands split by no-break spaces. A key
    // file's entries are called iterations. None of these texts quotes an element name.
    const std::pair<BudgetRefusal, const char*> texts[] = {
        {{BudgetedInput::LoginAnswer, BudgetLimit::Bytes, ""},
         "Ответ сервера авторизации больше допустимого размера (32\u00A0767 байт)"},
        {{BudgetedInput::RequestDescription, BudgetLimit::Time, ""},
         "Описание запроса: истекло допустимое время чтения (120 с)"},
        {{BudgetedInput::KeyFile, BudgetLimit::Entries, ""},
         "Файл закрытого ключа содержит больше допустимого числа итераций (1\u00A0000\u00A0000)"},
    };
    for (const auto& [refusal, text] : texts) EXPECT_EQ(budgetRefusalText(refusal), text);
}
