#pragma once
#include <string_view>

namespace quorvex {

// GOST R 34.10 signature family as a small integer; -1 unknown. The request
// description's "cryptoStandart" and a certificate's signature algorithm map here.
enum GostAlgorithm : int {
    kGostUnknown = -1,
    kGost2001 = 0,
    kGost2012_256 = 1,
    kGost2012_512 = 2,
};

// The request description's spelling of the algorithm ("unknown" otherwise).
constexpr std::string_view gostAlgorithmName(GostAlgorithm a) {
    switch (a) {
        case kGost2001:
            return "gost2001";
        case kGost2012_256:
            return "gost2012-256";
        case kGost2012_512:
            return "gost2012-512";
        default:
            return "unknown";
    }
}

}  // namespace quorvex
