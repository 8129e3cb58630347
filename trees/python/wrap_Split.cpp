/*
 * Exposes Split to Python as SplitBase. Most methods are bound straight to the C++ members, while
 * read and the three symbol setters go through small functions that check the Python string first.
 * Those checks throw XPhylogeny before the split is touched, so a refused argument leaves it as it
 * was.
 */
#include <boost/python.hpp>

#include "trees/Split.hpp"
#include "trees/XPhylogeny.hpp"

#include <string>

namespace {

using velmora::Split;

// A symbol is one byte of the split text; a longer or non-ASCII string would
// otherwise be cut to its first byte.
char symbolArgument(const std::string& s)
{
    // The size test also refuses an empty string, and it runs first so that s[0] is a real
    // character. The cast matters where char is signed: byte 0xE9 would read as -23 and pass a
    // plain "> 127" test, but as unsigned it is 233 and is refused.
    if (s.size() != 1 || static_cast<unsigned char>(s[0]) > 127)
        throw XPhylogeny("a split symbol must be a single ASCII character, but '" + s + "' was given");
    return s[0];
}

// The first three characters of a split text become its symbols; a non-ASCII
// byte there would make the symbols and the split's text unreadable from Python.
void readText(Split& sp, const std::string& s)
{
    // The whole text is checked, not just its first three characters, and the unsigned loop
    // variable keeps bytes above 127 from turning negative.
    for (unsigned char c : s)
        if (c > 127)
            throw XPhylogeny("a split text must be ASCII, but '" + s + "' was given");
    sp.read(s);
}

void setOnSymbol(Split& sp, const std::string& s) { sp.setOnSymbol(symbolArgument(s)); }
void setOffSymbol(Split& sp, const std::string& s) { sp.setOffSymbol(symbolArgument(s)); }
void setExcludedSymbol(Split& sp, const std::string& s) { sp.setExcludedSymbol(symbolArgument(s)); }

} // namespace

void wrap_Split()
{
    using namespace boost::python;
    // A member pointer carries no C++ default arguments, so subsumedIn and
    // createNewickRepresentation restate theirs here; subsumedIn(other) from Python passes
    // startUnit 0.
    class_<Split, boost::shared_ptr<Split> >("SplitBase", init<>())
        .def("getNTaxa", &Split::getNTaxa)
        .def("setNTaxa", &Split::setNTaxa)
        .def("copy", &Split::copy)
        .def("reset", &Split::reset)
        .def("setBit", &Split::setBit)
        .def("setBits", &Split::setBits)
        .def("unsetBit", &Split::unsetBit)
        .def("unsetBits", &Split::unsetBits)
        .def("isBitSet", &Split::isBitSet)
        .def("invertSplit", &Split::invertSplit)
        .def("calcComplexity", &Split::calcComplexity)
        .def("countOnBits", &Split::countOnBits)
        .def("countOffBits", &Split::countOffBits)
        .def("equals", &Split::equals)
        .def("cmp", &Split::cmp)
        .def("isCompatible", &Split::isCompatible)
        .def("subsumedIn", &Split::subsumedIn, (arg("other"), arg("startUnit") = 0u))
        .def("getOnList", &Split::getOnList)
        .def("getOffList", &Split::getOffList)
        .def("getExcludedList", &Split::getExcludedList)
        .def("setExcluded", &Split::setExcluded)
        .def("getExcludedSymbol", &Split::getExcludedSymbol)
        .def("getOnSymbol", &Split::getOnSymbol)
        .def("getOffSymbol", &Split::getOffSymbol)
        .def("setExcludedSymbol", &setExcludedSymbol)
        .def("setOnSymbol", &setOnSymbol)
        .def("setOffSymbol", &setOffSymbol)
        .def("createNewickRepresentation", &Split::createNewickRepresentation, (arg("zeroBased") = false))
        .def("createPatternRepresentation", &Split::createPatternRepresentation)
        .def("createFromPattern", &Split::createFromPattern)
        .def("read", &readText)
        .def("write", &Split::write);
}
