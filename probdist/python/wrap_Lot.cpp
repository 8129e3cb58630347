/*
 * Exposes the random number generator to Python, held by boost::shared_ptr; creating one from
 * Python takes an unsigned argument, with no default constructor bound.
 */
#include <boost/python.hpp>

#include "probdist/Lot.hpp"
#include "probdist/python/wrappers.hpp"

void wrap_Lot()
{
    using namespace boost::python;
    using velmora::Lot;
    class_<Lot, boost::shared_ptr<Lot> >("LotBase", init<unsigned>())
        .def("getSeed", &Lot::getSeed)
        .def("setSeed", &Lot::setSeed)
        .def("getInitSeed", &Lot::getInitSeed)
        .def("uniform", &Lot::uniform)
        .def("getrandbits", &Lot::getrandbits)
        .def("sampleUInt", &Lot::sampleUInt);
}
