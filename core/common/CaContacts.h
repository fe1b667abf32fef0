#pragma once
#include <string_view>

namespace quorvex {

// The CA's contacts as the program shows and prints them: the main window's
// contact label and both printed forms take the telephone from here.
inline constexpr std::string_view kCaTelephone = "+7 (495) 100-20-30";
inline constexpr std::string_view kCaWebSite = "https://ostrelin.ru";

}  // namespace quorvex
