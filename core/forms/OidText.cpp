#include "forms/OidText.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/InputBudgets.h"

namespace quorvex {
namespace {

// An unsigned number of any size, as base-10^9 limbs, least significant first.
class BigNumber {
public:
    void shiftIn7(std::uint32_t group) {
        std::uint64_t carry = group;
        for (auto& limb : limbs_) {
            const std::uint64_t v = static_cast<std::uint64_t>(limb) * 128 + carry;
            limb = static_cast<std::uint32_t>(v % kBase);
            carry = v / kBase;
        }
        while (carry) {
            limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }
    bool below(std::uint32_t value) const {
        trim();
        return limbs_.empty() || (limbs_.size() == 1 && limbs_[0] < value);
    }
    // Only called when the number is at least `value`.
    void subtract(std::uint32_t value) {
        std::uint64_t borrow = value;
        for (auto& limb : limbs_) {
            if (limb >= borrow) {
                limb -= static_cast<std::uint32_t>(borrow);
                borrow = 0;
                break;
            }
            limb = static_cast<std::uint32_t>(limb + kBase - borrow);
            borrow = 1;
        }
    }
    std::string text() const {
        trim();
        if (limbs_.empty()) return "0";
        std::string out = std::to_string(limbs_.back());
        for (std::size_t i = limbs_.size() - 1; i-- > 0;) {
            std::string part = std::to_string(limbs_[i]);
            out.append(9 - part.size(), '0');
            out += part;
        }
        return out;
    }

private:
    static constexpr std::uint64_t kBase = 1000000000;
    void trim() const {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }
    mutable std::vector<std::uint32_t> limbs_;
};

}  // namespace

std::string oidText(std::string_view content) {
    const InputBudget& budget = inputBudget(BudgetedInput::ObjectIdentifier);
    const bool cut = static_cast<std::int64_t>(content.size()) > budget.maxBytes;
    if (cut) content = content.substr(0, static_cast<std::size_t>(budget.maxBytes));
    std::string out;
    BigNumber value;
    bool first = true;
    bool pending = false;
    // Groups of the arc being read. Each group costs time in proportion to
    // the number so far, so an arc is read only up to its bound: the whole
    // identifier then takes time linear in its length.
    std::int64_t groups = 0;
    bool arcTooLong = false;
    auto emit = [&] {
        if (first) {
            first = false;
            if (value.below(40)) {
                out += "0.";
            } else if (value.below(80)) {
                out += "1.";
                value.subtract(40);
            } else {
                out += "2.";
                value.subtract(80);
            }
        } else {
            out += '.';
        }
        out += arcTooLong ? "…" : value.text();
        value = BigNumber();
        pending = false;
        groups = 0;
        arcTooLong = false;
    };
    for (char c : content) {
        const auto b = static_cast<std::uint8_t>(c);
        if (++groups > budget.maxTextBytes) arcTooLong = true;
        if (!arcTooLong) value.shiftIn7(b & 0x7F);
        pending = true;
        if (!(b & 0x80)) emit();
    }
    if (pending) emit();
    if (cut) out += ".…";
    return out;
}

}  // namespace quorvex
