#ifndef VELMORA_MCMC_LOGDENSITYSUM_HPP
#define VELMORA_MCMC_LOGDENSITYSUM_HPP

#include <cstdint>

namespace velmora {

// A running sum of log densities that terms enter and leave in any order, as
// often as they like, without drift: the finite terms are summed exactly (a
// fixed-point number with a bit for every power of two a double can hold) and
// the value is that exact sum rounded once. Terms at the effective log zero
// (-DBL_MAX), infinite or NaN are counted instead, so that a term leaving the
// log zero gives back exactly the total it had before.
//
// The value: NaN when a term is NaN (or terms of +inf and -inf meet); +inf or
// -inf when a term is; the log zero when a term is there, or when the exact sum
// lies below -DBL_MAX; otherwise the exact sum of the finite terms, rounded to
// nearest. The value does not depend on the order of the changes.
class LogDensitySum {
public:
    LogDensitySum() { clear(); }

    void clear();
    void add(double x) { enter(x, 1); }
    void remove(double x) { enter(x, -1); }
    double value() const;

private:
    // 32-bit digits of the sum in units of 2^-1074, the smallest subnormal;
    // a double covers bits 0 to 2097, the rest is room for carries.
    static constexpr int kDigits = 68;
    // Digits absorb this many changes before the carries are propagated.
    static constexpr std::uint32_t kChangesBeforeCarry = 1u << 28;

    void enter(double x, int sign);
    void carry();

    std::int64_t digits[kDigits];
    std::uint32_t changesSinceCarry;
    std::int64_t nNaN;
    std::int64_t nPlusInf;
    std::int64_t nMinusInf;
    std::int64_t nLogZero;
};

} // namespace velmora

#endif
