#pragma once
#include <string>

namespace quorvex {

class Certificate;

// The settings dialog's first line: "Владелец: " with surname and given name
// (or the common name) and ", " with the organization; "Сертификат не выбран"
// without a certificate.
std::string operatorOwnerText(const Certificate* certificate);

// "Действителен с <start> по <end>", each as "5 марта 2024 г. 09:07:03 UTC";
// empty without a certificate or when a bound cannot be read.
std::string operatorValidityText(const Certificate* certificate);

}  // namespace quorvex
