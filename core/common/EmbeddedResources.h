#pragma once
#include <optional>
#include <string_view>

namespace quorvex {

// A file compiled into the program, by its path below the core folder
// (for example "forms/resources/request.xsl"). The bytes stay valid for the
// life of the process and are followed by a zero byte.
std::optional<std::string_view> embeddedResource(std::string_view name);

}  // namespace quorvex
