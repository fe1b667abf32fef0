#pragma once
// Counters the software token keeps for tests, read through the extra
// exported function quorvex_softtoken_stats (look it up with dlsym on the
// same module file a connector loaded).
#include <cstdint>

extern "C" {

struct QuorvexSoftTokenStats {
    std::uint64_t initializeCalls;
    std::uint64_t finalizeCalls;
    std::uint64_t calls;
    // Calls that entered while another call into this module was still running.
    std::uint64_t overlappingCalls;
    // How the latest successful C_Initialize asked for locking.
    std::uint64_t osLockingRequested;
};

typedef void (*QuorvexSoftTokenStatsFn)(QuorvexSoftTokenStats*);
}
