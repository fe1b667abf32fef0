/*
 * Every message box goes through the Interaction front end, with its text first passed through
 * displayText, so outside text is cleaned and cut to the message limit before anyone sees it. The
 * question boxes return true only for Yes. The file also fills message templates and gives the
 * desktop diagnostics hint as the default.
 */
#include "ui/Interaction.h"

#include "ui/DisplayText.h"

namespace quorvex {

std::string_view Interaction::diagnosticsHint() const {
    return kDiagnosticsHintDesktop;
}

void errorBox(Interaction& ui, std::string_view text) {
    ui.message(MessageKind::Error, kErrorCaption, displayText(text));
}

void infoBox(Interaction& ui, std::string_view text) {
    ui.message(MessageKind::Info, kAttentionCaption, displayText(text));
}

void warningBox(Interaction& ui, std::string_view text) {
    ui.message(MessageKind::Warning, kAttentionCaption, displayText(text));
}

bool questionBox(Interaction& ui, std::string_view text) {
    return ui.message(MessageKind::Question, kAttentionCaption, displayText(text)) == Answer::Yes;
}

bool warningQuestionBox(Interaction& ui, std::string_view text) {
    return ui.message(MessageKind::WarningQuestion, kAttentionCaption, displayText(text)) == Answer::Yes;
}

bool errorQuestionBox(Interaction& ui, std::string_view text) {
    return ui.message(MessageKind::ErrorQuestion, kErrorCaption, displayText(text)) == Answer::Yes;
}

std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size());
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // "%d" takes the next argument as text, just like "%s". Once the arguments run out, any
        // later directives are copied unchanged: "Попыток: %d" with no arguments stays as it is.
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd') &&
            next != args.end()) {
            out.append(*next++);
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

}  // namespace quorvex
