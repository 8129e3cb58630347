#ifndef VELMORA_MCMC_NUMSUM_HPP
#define VELMORA_MCMC_NUMSUM_HPP

#include <boost/shared_ptr.hpp>

namespace velmora {

// Sum and sum of squares of positive numbers given as their logarithms.
// Terms are kept scaled by the largest logarithm seen so far, so values of
// wildly different magnitude neither overflow nor vanish.
class NumSum {
public:
    NumSum() { clear(); }

    void addValueToSum(double x);
    void clear();
    double getLogSum() const;
    double getLogSumOfSquares() const;
    double getMaxLogValue() const { return maxLogValue; }
    unsigned getNSummed() const { return count; }

private:
    double maxLogValue;
    double scaledSum;
    double scaledSumOfSquares;
    unsigned count;
};

typedef boost::shared_ptr<NumSum> NumSumShPtr;

} // namespace velmora

#endif
