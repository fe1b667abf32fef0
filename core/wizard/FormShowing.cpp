/*
 * Turns each form maker's outcome into an optional rendered form. A made form is passed on, a
 * failure with a message is shown once in an error box, and a failure without one stays silent.
 */
#include "wizard/FormShowing.h"

#include <string>

namespace quorvex {
namespace {

std::optional<RenderedForm> shown(Interaction& ui, FormMaking made) {
    if (made.form) return std::move(made.form);
    // An empty failure text means there is nothing to report, so the caller gets no form and no
    // box appears.
    if (made.failure.empty()) return std::nullopt;
    std::string text(made.failure);
    if (!made.detail.empty()) text += ": " + made.detail;
    errorBox(ui, text);
    return std::nullopt;
}

}  // namespace

std::optional<RenderedForm> renderRequestForm(Interaction& ui, std::string_view requestText) {
    return shown(ui, makeRequestForm(requestText));
}

std::optional<RenderedForm> renderRequestForm(Interaction& ui, const ASVariableBuffer& request) {
    return shown(ui, makeRequestForm(request));
}

std::optional<RenderedForm> renderCertificateForm(Interaction& ui, std::string_view certificateText) {
    return shown(ui, makeCertificateForm(certificateText));
}

}  // namespace quorvex
