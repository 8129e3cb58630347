#include <boost/python.hpp>

#include "probdist/AdHocDensity.hpp"
#include "probdist/python/AdHocDensityWrapper.hpp"
#include "probdist/python/wrappers.hpp"

void wrap_AdHocDensity()
{
    using namespace boost::python;
    // A holder of a class derived from AdHocDensity whose constructor takes the
    // Python object first: Boost.Python's back-reference holder.
    class_<velmora::AdHocDensity, boost::shared_ptr<AdHocDensityWrapper>, boost::noncopyable>("AdHocDensityBase",
                                                                                              init<>());
}
