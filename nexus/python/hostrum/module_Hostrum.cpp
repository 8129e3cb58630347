// _Hostrum: the read-only view of one coded matrix. No translator: its only
// error (a bad row index) is IndexError.
#include <boost/python.hpp>

void wrap_Hostrum();

namespace {

void registerHostrumBindings()
{
    wrap_Hostrum();
}

} // namespace

BOOST_PYTHON_MODULE(_Hostrum)
{
    registerHostrumBindings();
}
