#pragma once
#include <string_view>

#include "token/PKCSConnector.h"

namespace quorvex {

// The Russian sentence for a PKCS #11 return value, put after a colon in the
// token operations' failure messages. Values without their own sentence
// (vendor codes, platform codes, rarer standard ones) give "неизвестная ошибка".
std::string_view errorText(CK_RV rv);
// True when the value has a sentence of its own.
bool hasErrorText(CK_RV rv);

}  // namespace quorvex
