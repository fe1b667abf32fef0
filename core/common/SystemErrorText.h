#pragma once
#include <string>

namespace quorvex {

// The Russian text of an errno value; the C library's own text for values
// without one.
std::string russianSystemErrorText(int error);

}  // namespace quorvex
