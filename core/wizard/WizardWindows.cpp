/*
 * Builds the texts of the request review dialog from a request description and its parsed subject
 * name. makeRequestReview words the number, template, key export and GOST variant, and takes its
 * rows from reviewRows. reviewRows walks kParameterNames, so rows keep the dialog's order whatever
 * order the subject has. Texts from the request pass through displayText first.
 */
#include "wizard/WizardWindows.h"

#include <array>

#include "ui/DisplayText.h"
#include "ui/Interaction.h"

namespace quorvex {

namespace {

struct ParameterName {
    std::string_view oid;
    std::string_view name;
};

// The review dialog's rows, in display order.
constexpr std::array<ParameterName, 19> kParameterNames{{
    {"2.5.4.3", "Общее имя"},
    {"2.5.4.4", "Фамилия"},
    {"2.5.4.42", "Имя, отчество"},
    {"2.5.4.6", "Страна"},
    {"2.5.4.8", "Регион"},
    {"2.5.4.7", "Населенный пункт"},
    {"2.5.4.9", "Адрес"},
    {"2.5.4.10", "Организация"},
    {"2.5.4.11", "Подразделение"},
    {"2.5.4.12", "Должность"},
    {"1.2.840.113549.1.9.1", "E-Mail"},
    {"1.2.643.3.131.1.1", "ИНН"},
    {"1.2.643.100.1", "ОГРН"},
    {"1.2.643.100.3", "СНИЛС"},
    {"1.2.643.100.4", "ИНН ЮЛ"},
    {"1.2.643.100.5", "ОГРНИП"},
    {"1.2.840.113549.1.9.2", "Неструктурированное имя"},
    {"1.2.643.3.141.1.1", "РНС ФСС"},
    {"1.2.643.3.141.1.2", "КП ФСС"},
}};

}  // namespace

std::vector<ReviewRow> reviewRows(const std::vector<SubjectComponentView>& subject) {
    std::vector<ReviewRow> rows;
    for (const auto& parameter : kParameterNames) {
        for (const auto& [oid, display] : subject) {
            if (oid != parameter.oid) continue;
            // Only the first component of a type counts, shown or not. The
            // value is the server's: shown as it reads, without controls,
            // direction overrides or invisible characters.
            if (display) rows.push_back({std::string(parameter.name), displayText(*display, 0)});
            break;
        }
    }
    return rows;
}

RequestReview makeRequestReview(std::string_view requestId, unsigned ord, std::string_view templateName,
                                bool exportAllowed, int cryptoStandart,
                                const std::vector<SubjectComponentView>& subject) {
    RequestReview review;
    review.requestNumber = formatMessage("%s / %d", {displayText(requestId, 0), std::to_string(ord)});
    review.signatureType = displayText(templateName, 0);
    review.keyExport = exportAllowed ? "РАЗРЕШЕН" : "ЗАПРЕЩЕН";
    // Any cryptoStandart other than 0, 1 or 2 leaves gostVariant empty; keyCarrier and
    // cryptoProvider are not set here.
    switch (cryptoStandart) {
        case 0:
            review.gostVariant = "2001";
            break;
        case 1:
            review.gostVariant = "2012-256";
            break;
        case 2:
            review.gostVariant = "2012-512";
            break;
        default:
            break;
    }
    review.rows = reviewRows(subject);
    return review;
}

}  // namespace quorvex
