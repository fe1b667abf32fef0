#pragma once
#include <string_view>

namespace quorvex {

// The namespace of the form documents and of the stylesheets that read them;
// both must name the same URI.
inline constexpr std::string_view kFormNamespace = "http://www.cryptopro.ru/2001/Schema/WD1-PKI";

}  // namespace quorvex
