#include "mcmc/LogDensitySum.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

typedef unsigned __int128 Wide;

const std::int64_t kRadix = std::int64_t(1) << 32;

// Leaves every digit but the last in [0, 2^32), the last carrying the sign.
void carryDigits(std::int64_t* d, int n)
{
    for (int i = 0; i + 1 < n; ++i) {
        const std::int64_t c = d[i] >> 32; // floor division by 2^32
        d[i] -= c * kRadix;
        d[i + 1] += c;
    }
}

int bitLength(Wide v)
{
    const std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
    if (hi)
        return 128 - __builtin_clzll(hi);
    const std::uint64_t lo = static_cast<std::uint64_t>(v);
    return lo ? 64 - __builtin_clzll(lo) : 0;
}

} // namespace

void LogDensitySum::clear()
{
    std::memset(digits, 0, sizeof digits);
    changesSinceCarry = 0;
    nNaN = nPlusInf = nMinusInf = nLogZero = 0;
}

void LogDensitySum::carry()
{
    carryDigits(digits, kDigits);
    changesSinceCarry = 0;
}

void LogDensitySum::enter(double x, int sign)
{
    if (std::isnan(x)) {
        nNaN += sign;
        return;
    }
    if (x == HUGE_VAL) {
        nPlusInf += sign;
        return;
    }
    if (x == -HUGE_VAL) {
        nMinusInf += sign;
        return;
    }
    if (x <= -DBL_MAX) {
        nLogZero += sign;
        return;
    }
    if (x == 0.0)
        return;

    // x = m 2^(p - 1074) with m an integer of at most 53 bits.
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const unsigned biased = static_cast<unsigned>((bits >> 52) & 0x7ff);
    std::uint64_t m = bits & ((std::uint64_t(1) << 52) - 1);
    unsigned p = 0;
    if (biased != 0) {
        m |= std::uint64_t(1) << 52;
        p = biased - 1;
    }
    const Wide v = static_cast<Wide>(m) << (p % 32);
    const int i = static_cast<int>(p / 32);
    const std::int64_t s = negative ? -sign : sign;
    digits[i] += s * static_cast<std::int64_t>(static_cast<std::uint32_t>(v));
    digits[i + 1] += s * static_cast<std::int64_t>(static_cast<std::uint32_t>(v >> 32));
    digits[i + 2] += s * static_cast<std::int64_t>(v >> 64);
    if (++changesSinceCarry >= kChangesBeforeCarry)
        carry();
}

double LogDensitySum::value() const
{
    if (nNaN > 0 || (nPlusInf > 0 && nMinusInf > 0))
        return std::nan("");
    if (nPlusInf > 0)
        return HUGE_VAL;
    if (nMinusInf > 0)
        return -HUGE_VAL;
    if (nLogZero > 0)
        return -DBL_MAX;

    std::int64_t d[kDigits];
    std::memcpy(d, digits, sizeof d);
    carryDigits(d, kDigits);
    const bool negative = d[kDigits - 1] < 0;
    if (negative) {
        for (std::int64_t& x : d)
            x = -x;
        carryDigits(d, kDigits);
    }
    int h = kDigits - 1;
    while (h >= 0 && d[h] == 0)
        --h;
    if (h < 0)
        return 0.0;

    // The top 96 bits, with every lower bit folded into a sticky bit, round
    // to nearest exactly once in the conversion to double. (Results below
    // 2^-1022 may round twice; no log density lives there.)
    Wide top = static_cast<Wide>(d[h]) << 64;
    if (h >= 1)
        top |= static_cast<Wide>(d[h - 1]) << 32;
    if (h >= 2)
        top |= static_cast<Wide>(d[h - 2]);
    bool sticky = false;
    for (int i = 0; i + 2 < h; ++i)
        sticky = sticky || d[i] != 0;
    const int shift = bitLength(top) - 64;
    std::uint64_t head;
    if (shift > 0) {
        sticky = sticky || (top & ((Wide(1) << shift) - 1)) != 0;
        head = static_cast<std::uint64_t>(top >> shift);
    } else {
        head = static_cast<std::uint64_t>(top << -shift);
    }
    if (sticky)
        head |= 1;
    const double r = std::ldexp(static_cast<double>(head), shift + 32 * (h - 2) - 1074);
    if (!negative)
        return r;
    // A sum below the most negative double is the log zero.
    return r > DBL_MAX ? -DBL_MAX : -r;
}

} // namespace velmora
