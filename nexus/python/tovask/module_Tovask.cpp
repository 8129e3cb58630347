// _Tovask: the NEXUS reader, its tree descriptions and the super-matrix.
#include <boost/python.hpp>

#include <string>

#include "converters/PyErrors.hpp"
#include "ncl/nxsexception.h"

void wrap_FullTreeDescription();
void wrap_NexusReader();
void wrap_CharSuperMatrix();
void wrap_getLastNexusDiscreteMatrix();

namespace {

// NCL's message, with the place in the file when NCL knows it.
void translateNxsException(const NxsException& e)
{
    std::string text = e.what();
    if (e.line > 0)
        text += " (line " + std::to_string(e.line) + ", column " + std::to_string(e.col) + ")";
    velmora::python::raiseException(text.c_str());
}

void registerTovaskBindings()
{
    wrap_FullTreeDescription();
    wrap_NexusReader();
    wrap_CharSuperMatrix();
    wrap_getLastNexusDiscreteMatrix();
    boost::python::register_exception_translator<NxsException>(&translateNxsException);
}

} // namespace

BOOST_PYTHON_MODULE(_Tovask)
{
    registerTovaskBindings();
}
