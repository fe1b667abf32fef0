#pragma once
#include <memory>

namespace quorvex {

// A deleter that hands the object to the C library's own release function, and
// the owning pointer made with it. Moves, never copies: one owner, one release.
template <auto FreeFunction>
struct FreeWith {
    template <typename T>
    void operator()(T* object) const {
        FreeFunction(object);
    }
};

template <typename T, auto FreeFunction>
using FreedBy = std::unique_ptr<T, FreeWith<FreeFunction>>;

}  // namespace quorvex
