#include "mcmc/NumSum.hpp"
#include "models/XLikelihood.hpp"

#include <cfloat>
#include <cmath>

namespace velmora {

void NumSum::clear()
{
    maxLogValue = 0.0;
    scaledSum = 0.0;
    scaledSumOfSquares = 0.0;
    count = 0;
}

void NumSum::addValueToSum(double x)
{
    // A NaN would make both sums NaN for good.
    if (std::isnan(x))
        throw XLikelihood("NumSum::addValueToSum: the log value to add is NaN");
    if (count == 0) {
        maxLogValue = x;
        scaledSum = 1.0;
        scaledSumOfSquares = 1.0;
        count = 1;
        return;
    }
    if (std::isinf(x) && x < 0.0) {
        // A zero term: exp(-inf - -inf) would poison the sums with NaN.
        ++count;
        return;
    }
    if (x > maxLogValue) {
        // Rescale the old terms to the new maximum before adding. Beyond +-DBL_MAX/2
        // the doubled logs overflow (inf - inf is NaN): use the doubled difference.
        scaledSum = std::exp(std::log(scaledSum) + maxLogValue - x);
        const double m2 = 2.0 * maxLogValue, x2 = 2.0 * x;
        if (std::isfinite(m2) && std::isfinite(x2))
            scaledSumOfSquares = std::exp(std::log(scaledSumOfSquares) + m2 - x2);
        else
            scaledSumOfSquares = std::exp(std::log(scaledSumOfSquares) + 2.0 * (maxLogValue - x));
        maxLogValue = x;
    }
    // A value equal to the maximum (also an infinite one) adds exactly 1.
    // 2 * (x - m) equals 2x - 2m exactly, but cannot overflow.
    if (x == maxLogValue) {
        scaledSum += 1.0;
        scaledSumOfSquares += 1.0;
    } else {
        scaledSum += std::exp(x - maxLogValue);
        scaledSumOfSquares += std::exp(2.0 * (x - maxLogValue));
    }
    ++count;
}

double NumSum::getLogSum() const
{
    if (count == 0)
        return -DBL_MAX;
    return std::log(scaledSum) + maxLogValue;
}

double NumSum::getLogSumOfSquares() const
{
    if (count == 0)
        return -DBL_MAX;
    return std::log(scaledSumOfSquares) + 2.0 * maxLogValue;
}

} // namespace velmora
