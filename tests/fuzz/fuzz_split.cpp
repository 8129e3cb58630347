// Split text reader: any input either parses or raises XPhylogeny; a parsed
// split writes back to text that reads to the same split.
#include "trees/Split.hpp"
#include "trees/XPhylogeny.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    velmora::Split s;
    try {
        s.read(text);
    } catch (const XPhylogeny&) {
        return 0;
    }
    const std::string out = s.write();
    velmora::Split t;
    t.read(out);
    if (!t.equals(s) || t.write() != out || t.getExcludedList() != s.getExcludedList()
        || t.getNTaxa() != s.getNTaxa())
        std::abort();
    // Exercise the readers of the parsed state.
    s.invertSplit();
    (void)s.getOnList();
    (void)s.getOffList();
    (void)s.countOffBits();
    (void)s.createNewickRepresentation(false);
    if (s.getNTaxa() > 0) {
        try {
            s.setBit(s.getNTaxa());
            std::abort();
        } catch (const XPhylogeny&) {
        }
    }
    return 0;
}
