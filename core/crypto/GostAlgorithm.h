#pragma once

namespace quorvex {

// GOST R 34.10 signature family as a small integer; -1 unknown. The request
// description's "cryptoStandart" and a certificate's signature algorithm map here.
enum GostAlgorithm : int {
    kGostUnknown = -1,
    kGost2001 = 0,
    kGost2012_256 = 1,
    kGost2012_512 = 2,
};

}  // namespace quorvex
