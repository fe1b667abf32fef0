#pragma once
#include <string>

#include "ui/Interaction.h"
#include "wizard/WizardWindows.h"

namespace quorvex {

inline constexpr std::string_view kCertificateFileUnopenable = "Невозможно открыть файл сертификата";
inline constexpr std::string_view kCertificateFileUnreadable = "Не удается прочитать файл сертификата";

// Shows the certificate form of a certificate file (DER, or Base64 with or
// without PEM armour) in the form window, view-only. The certificate need not
// belong to any request or token. False, after one message, when the file
// cannot be opened or its form cannot be made.
bool openCertificateFile(Interaction& ui, WizardWindows& windows, const std::string& path);

}  // namespace quorvex
