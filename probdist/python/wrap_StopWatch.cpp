/*
 * Exposes StopWatch to Python as StopWatchBase, default constructed, with each method bound to the
 * C++ member of the same name.
 */
#include <boost/python.hpp>

#include "probdist/StopWatch.hpp"
#include "probdist/python/wrappers.hpp"

void wrap_StopWatch()
{
    using namespace boost::python;
    using velmora::StopWatch;
    // Without boost::noncopyable, class_ also registers conversion by value, so StopWatch has to
    // stay copyable.
    class_<StopWatch, boost::shared_ptr<StopWatch> >("StopWatchBase", init<>())
        .def("start", &StopWatch::start)
        .def("stop", &StopWatch::stop)
        .def("reset", &StopWatch::reset)
        .def("normalize", &StopWatch::normalize)
        .def("elapsedSeconds", &StopWatch::elapsedSeconds)
        .def("split", &StopWatch::split)
        .def("stopTicks", &StopWatch::stopTicks);
}
