#pragma once
#include <optional>
#include <string_view>

#include "forms/FormRendering.h"
#include "ui/Interaction.h"

namespace quorvex {

// The forms the commands show, made here and, when one cannot be made, its
// failure said once: the message, then the system's words.
std::optional<RenderedForm> renderRequestForm(Interaction& ui, std::string_view requestText);
std::optional<RenderedForm> renderRequestForm(Interaction& ui, const ASVariableBuffer& request);
// Nothing, and nothing said, for an empty certificate text.
std::optional<RenderedForm> renderCertificateForm(Interaction& ui, std::string_view certificateText);

}  // namespace quorvex
