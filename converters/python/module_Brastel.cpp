// _Brastel registers only converters: the vectors that every other module
// takes from or hands to Python.
#include <boost/python.hpp>

#include <string>
#include <vector>

#include "converters/SequenceConverters.hpp"
#include "trees/TreeNode.hpp"

namespace {

// Python 3 has one int type: values of 2^31 and more need no separate long.
struct UnsignedToPython {
    static boost::python::object convert(unsigned x)
    {
        return boost::python::object(boost::python::handle<>(PyLong_FromUnsignedLong(x)));
    }
};

// A node goes out as a copy through the by-value converter that _Gaverin
// registers for TreeNode (a TypeError until _Gaverin is imported).
struct TreeNodePointerToPython {
    static boost::python::object convert(const velmora::TreeNode* nd)
    {
        if (!nd)
            return boost::python::object();
        return boost::python::object(*nd);
    }
};

void registerBrastelConverters()
{
    using namespace velmora::python;
    registerVectorToTuple<std::vector<unsigned>, UnsignedToPython>();
    registerVectorToTuple<std::vector<signed char> >();
    registerVectorToTuple<std::vector<int> >();
    registerVectorToTuple<std::vector<double> >();
    registerVectorToTuple<std::vector<std::string> >();
    registerVectorToTuple<std::vector<velmora::TreeNode*>, TreeNodePointerToPython>();

    registerVectorFromSequence<std::vector<unsigned> >();
    registerVectorFromSequence<std::vector<signed char> >();
    registerVectorFromSequence<std::vector<int> >();
    registerVectorFromSequence<std::vector<double> >();
    registerVectorFromSequence<std::vector<std::string> >();
}

} // namespace

BOOST_PYTHON_MODULE(_Brastel)
{
    registerBrastelConverters();
}
