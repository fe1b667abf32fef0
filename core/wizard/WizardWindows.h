#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

// The two windows the wizard's commands open besides message boxes and
// prompts (those go through Interaction): the request review dialog and the
// form window. The desktop application shows real windows; the command-line
// tool and the tests answer without them. Texts are UTF-8.

// One row of the review dialog's parameter list.
struct ReviewRow {
    std::string parameter;  // "Общее имя", "ИНН", ...
    std::string value;      // the component's display value
};

// Everything the review dialog shows, already worded.
struct RequestReview {
    std::string requestNumber;   // "%s / %d": request_id and ord
    std::string signatureType;   // the template, empty when absent
    std::string keyCarrier;      // the token's display name
    std::string keyExport;       // "ЗАПРЕЩЕН" / "РАЗРЕШЕН"
    std::string cryptoProvider;  // "Аппаратный" for a token
    std::string gostVariant;     // "2001", "2012-256", "2012-512"
    std::vector<ReviewRow> rows;
};

// One parsed subject-name component as the review needs it: the OID text and
// the display value (absent when the component has none).
using SubjectComponentView = std::pair<std::string, std::optional<std::string>>;

// The review dialog's rows: for each known parameter, in the dialog's fixed
// order, the first component with exactly that OID that has a display value.
// Unknown OIDs and repeated components are not shown.
std::vector<ReviewRow> reviewRows(const std::vector<SubjectComponentView>& subject);

// The review texts for a request description: number "%s / %d", template,
// GOST variant by cryptoStandart (0, 1, 2), export by the description's flag.
// The carrier, provider and (for a token) export texts are the caller's to set.
RequestReview makeRequestReview(std::string_view requestId, unsigned ord, std::string_view templateName,
                                bool exportAllowed, int cryptoStandart,
                                const std::vector<SubjectComponentView>& subject);

// The form window: shows a rendered form (an HTML file in windows-1251)
// and lets the user act on it.
enum class FormMode {
    Request,      // "Подписать и отправить" sends the request
    Certificate,  // "Подписать", then "Записать на носитель"
    ViewOnly,     // printing only
};

enum class FormResult {
    Ok,         // request sent, or "Записать на носитель" pressed
    Cancelled,  // the user abandoned the procedure (confirmed) or closed a view-only window
};

// What the form window's buttons do; supplied by the command that opened it.
// Each action shows its own messages and prompts through Interaction.
class FormActions {
public:
    virtual ~FormActions() = default;
    // Request mode, "Подписать и отправить": true when the request was sent;
    // the window then closes with Ok. False keeps it open for another try.
    virtual bool signAndSend() { return false; }
    // Certificate mode, "Подписать": true when the certificate form now counts
    // as signed; "Подписать" is then disabled and "Записать на носитель" and
    // "Распечатать" enabled. The window stays open either way.
    virtual bool signForm() { return false; }
    // Request mode: a send ended without a known outcome, and the user was
    // told so; leaving the window now does not mean nothing was sent.
    virtual bool mayHaveBeenSent() const { return false; }
};

struct FormWindowOptions {
    FormMode mode = FormMode::ViewOnly;
    // The operator's agent mode: Ctrl+P does not print, and abandoning a
    // certificate form warns that the certificate was not written.
    bool agentMode = false;
    // Certificate mode: the request system already holds the signed form, so
    // the form counts as signed and the certificate may be written at once.
    bool formSigned = false;
};

class WizardWindows {
public:
    virtual ~WizardWindows() = default;

    // The review dialog, modal: true for "Данные верны", false for "Отмена"
    // or closing it.
    virtual bool reviewRequest(const RequestReview& review) = 0;

    // The form window, modal, on a rendered HTML file (windows-1251). The
    // caller deletes the file afterwards.
    virtual FormResult showForm(const std::string& htmlPath, const FormWindowOptions& options,
                                FormActions& actions) = 0;

    // The command changed what is on a token (free memory): re-read the
    // device list and select the token in that slot. Nothing without a list.
    virtual void tokenContentsChanged(std::string_view slotDescription, unsigned long slotId) {
        (void)slotDescription;
        (void)slotId;
    }

    // The command found the marker empty: put the focus on the marker field.
    virtual void focusMarker() {}
};

}  // namespace quorvex
