// The two lines every wait window shows, in the desktop program and on the
// terminal alike.
#pragma once

#include <string_view>

#include "ui/Interaction.h"

namespace quorvex {

constexpr std::string_view waitWindowFirstLine(WaitWindow kind) {
    switch (kind) {
        case WaitWindow::Startup:
            return "Производится запуск приложения.";
        case WaitWindow::Diagnostics:
            return "Производится диагностика системы.";
        case WaitWindow::KeyGeneration:
            return "Производится генерация ключей.";
        case WaitWindow::Issue:
            return "Производится выпуск сертификата.";
    }
    return "";
}

constexpr std::string_view kWaitWindowSecondLine = "Это может занять некоторое время...";

}  // namespace quorvex
