#ifndef VELMORA_PROBDIST_ADHOCDENSITY_HPP
#define VELMORA_PROBDIST_ADHOCDENSITY_HPP

#include <boost/shared_ptr.hpp>

namespace velmora {

// A function of one double returning a log density.
struct AdHocDensity {
    virtual ~AdHocDensity() {}
    virtual double operator()(double x) = 0;
};

typedef boost::shared_ptr<AdHocDensity> AdHocDensityShPtr;

} // namespace velmora

#endif
