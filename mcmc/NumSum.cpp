#include "mcmc/NumSum.hpp"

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
        // Rescale the old terms to the new maximum before adding.
        scaledSum = std::exp(std::log(scaledSum) + maxLogValue - x);
        scaledSumOfSquares = std::exp(std::log(scaledSumOfSquares) + 2.0 * maxLogValue - 2.0 * x);
        maxLogValue = x;
    }
    scaledSum += std::exp(x - maxLogValue);
    scaledSumOfSquares += std::exp(2.0 * x - 2.0 * maxLogValue);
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
