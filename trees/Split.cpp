/*
 * Keeps a set of taxa as bits in 32-bit words, combines and compares such sets word by word, and
 * turns them into text and back. Methods that change the size build new words aside and swap them
 * in together with the taxon and word counts, which the rest of the code relies on. Text goes out
 * through writeTo as three symbol characters followed by one character per taxon. It comes back
 * through readFrom, which takes the symbols first because createFromPattern needs them to decode
 * the rest.
 */
#include "trees/Split.hpp"

#include "trees/XPhylogeny.hpp"

#include <algorithm>
#include <boost/format.hpp>
#include <istream>
#include <sstream>

namespace velmora {

// Every operation that resizes the words allocates first and changes the split
// only once nothing more can throw: a failed allocation leaves it as it was,
// never claiming more words than it holds.

void Split::copy(const Split& other)
{
    if (&other == this)
        return;
    SplitUnitVector b(other.bits.begin(), other.bits.begin() + other.nUnits);
    std::vector<unsigned> ex(other.excludedTaxa);
    nTaxa = other.nTaxa;
    nUnits = other.nUnits;
    onSymbol = other.onSymbol;
    offSymbol = other.offSymbol;
    excludedSymbol = other.excludedSymbol;
    excludedTaxa.swap(ex);
    bits.swap(b);
}

void Split::Clear()
{
    SplitUnitVector b(1, 0);
    clearTo(4, 1, b);
}

// The caller hands over words already allocated, so nothing here can throw; after the swap
// zeroWords holds the old ones.
void Split::clearTo(unsigned n, unsigned units, SplitUnitVector& zeroWords)
{
    nTaxa = n;
    nUnits = units;
    onSymbol = '*';
    offSymbol = '-';
    excludedSymbol = 'x';
    excludedTaxa.clear();
    bits.swap(zeroWords);
}

void Split::checkTaxonCount(std::size_t n)
{
    if (n > kMaxTaxa)
        throw XPhylogeny(str(boost::format("a split can hold at most %d taxa, but %d were asked for") % kMaxTaxa % n));
}

void Split::setNTaxa(unsigned n)
{
    checkTaxonCount(n);
    const unsigned units = unitsFor(n);
    SplitUnitVector b(units, 0);
    clearTo(n, units, b);
}

void Split::reset()
{
    std::fill(bits.begin(), bits.end(), 0);
}

void Split::throwBadTaxon(unsigned i) const
{
    throw XPhylogeny(str(boost::format("taxon index %d is out of range for a split of %d taxa") % i % nTaxa));
}

// Compares word counts, not taxon counts: splits of 33 and 60 taxa both take two words and pass,
// while 32 and 33 do not.
void Split::checkSameUnits(const Split& other) const
{
    if (other.nUnits != nUnits)
        throw XPhylogeny(str(boost::format("splits of %d and %d taxa cannot be combined or compared")
                             % nTaxa % other.nTaxa));
}

void Split::setBits(const std::vector<unsigned>& v)
{
    // Check all first so that a bad index leaves the split unchanged.
    for (unsigned i : v)
        checkTaxon(i);
    for (unsigned i : v)
        setBit(i);
}

void Split::unsetBits(const std::vector<unsigned>& v)
{
    for (unsigned i : v)
        checkTaxon(i);
    for (unsigned i : v)
        unsetBit(i);
}

// The new list replaces the old one, and taxa dropped from it stay off. Sorting is needed by the
// binary search in isExcluded and by the duplicate test in countOffBits.
void Split::setExcluded(const std::vector<unsigned>& v)
{
    for (unsigned i : v)
        checkTaxon(i);
    excludedTaxa = v;
    std::sort(excludedTaxa.begin(), excludedTaxa.end());
    for (unsigned i : excludedTaxa)
        unsetBit(i);
}

bool Split::isExcluded(unsigned i) const
{
    return std::binary_search(excludedTaxa.begin(), excludedTaxa.end(), i);
}

// setBit does not look at the excluded list, so a bit can be on for an excluded taxon; such a
// taxon appears in neither this list nor getOffList.
std::vector<unsigned> Split::getOnList() const
{
    std::vector<unsigned> v;
    for (unsigned i = 0; i < nTaxa; ++i)
        if (isBitSet(i) && !isExcluded(i))
            v.push_back(i);
    return v;
}

std::vector<unsigned> Split::getOffList() const
{
    std::vector<unsigned> v;
    for (unsigned i = 0; i < nTaxa; ++i)
        if (!isBitSet(i) && !isExcluded(i))
            v.push_back(i);
    return v;
}

// Counts whole words, so bits past nTaxa must be zero, which is why invertSplit masks its last
// word.
unsigned Split::countOnBits() const
{
    unsigned n = 0;
    for (SplitUnit w : bits)
        n += static_cast<unsigned>(__builtin_popcount(w));
    return n;
}

unsigned Split::countOffBits() const
{
    unsigned on = 0;
    for (unsigned i = 0; i < nTaxa; ++i)
        if (isBitSet(i))
            ++on;
    // With 10 taxa, 3 of them on, and the off taxa 2 and 7 excluded as {2, 2, 7}, off starts at 7,
    // the second 2 is skipped, and the result is 5.
    unsigned off = nTaxa - on;
    // Each excluded taxon counts once, even if it is listed twice.
    for (std::size_t k = 0; k < excludedTaxa.size(); ++k) {
        if (k > 0 && excludedTaxa[k] == excludedTaxa[k - 1])
            continue;
        if (!isBitSet(excludedTaxa[k]))
            --off;
    }
    return off;
}

unsigned Split::calcComplexity() const
{
    return std::min(countOnBits(), countOffBits());
}

void Split::invertSplit()
{
    for (SplitUnit& w : bits)
        w = ~w;
    // Flipping also turns on the unused high bits of the last word. For 35 taxa rem is 3 and the
    // mask (1 << 3) - 1 = 7 keeps taxa 32 to 34. With rem 0 the word is full and needs no mask,
    // except that a split of no taxa has its one word zeroed.
    unsigned rem = nTaxa % bitsPerUnit;
    if (rem != 0)
        bits[nUnits - 1] &= (unity << rem) - 1;
    else if (nTaxa == 0)
        bits[nUnits - 1] = 0;
    for (unsigned i : excludedTaxa)
        unsetBit(i);
}

bool Split::equals(const Split& other) const
{
    return bits == other.bits;
}

int Split::cmp(const Split& other) const
{
    if (*this < other)
        return -1;
    return bits == other.bits ? 0 : 1;
}

Split& Split::operator|=(const Split& other)
{
    checkSameUnits(other);
    for (unsigned i = 0; i < nUnits; ++i)
        bits[i] |= other.bits[i];
    return *this;
}

bool Split::isCompatible(const Split& other) const
{
    checkSameUnits(other);
    for (unsigned i = 0; i < nUnits; ++i) {
        SplitUnit a = other.bits[i];
        SplitUnit b = bits[i];
        SplitUnit both = a & b;
        if (both != 0 && both != a && both != b)
            return false;
    }
    return true;
}

// True if the taxa on here are also on in other, from word startUnit on: 0101 is subsumed in 0111
// but not in 0110. A startUnit past the last word leaves nothing to test.
bool Split::subsumedIn(const Split& other, unsigned startUnit) const
{
    if (startUnit >= nUnits)
        return true;
    checkSameUnits(other);
    for (unsigned i = startUnit; i < nUnits; ++i)
        if ((other.bits[i] & bits[i]) != bits[i])
            return false;
    return true;
}

void Split::appendPatternRepresentation(std::string& out) const
{
    for (unsigned i = 0; i < nTaxa; ++i) {
        if (isExcluded(i))
            out.push_back(excludedSymbol);
        else
            out.push_back(isBitSet(i) ? onSymbol : offSymbol);
    }
}

std::string Split::createPatternRepresentation() const
{
    std::string s;
    s.reserve(nTaxa);
    appendPatternRepresentation(s);
    return s;
}

// Built aside and taken over whole: a bad character (or a failed allocation)
// leaves the split as it was, its excluded list included.
void Split::createFromPattern(const std::string& pattern)
{
    checkTaxonCount(pattern.size());
    const unsigned len = static_cast<unsigned>(pattern.size());
    const unsigned units = unitsFor(len);
    SplitUnitVector b(units, 0);
    std::vector<unsigned> excluded;
    // Symbols are tried in the order on, excluded, off, so if two are the same character the
    // earlier one wins. Indices are met in rising order, which gives the sorted list isExcluded
    // needs.
    for (unsigned i = 0; i < len; ++i) {
        const char c = pattern[i];
        if (c == onSymbol)
            b[i / bitsPerUnit] |= (unity << (i % bitsPerUnit));
        else if (c == excludedSymbol)
            excluded.push_back(i);
        else if (c != offSymbol)
            throw XPhylogeny(str(boost::format("character in pattern (%c) not recognized as either the on "
                                               "symbol (%c), off symbol (%c) or excluded symbol (%c)")
                                 % c % onSymbol % offSymbol % excludedSymbol));
    }
    nTaxa = len;
    nUnits = units;
    excludedTaxa.swap(excluded);
    bits.swap(b);
}

// The on taxa stand in the outer parentheses and the off taxa in a nested group: *-*- gives
// (1,3,(2,4)), or (0,2,(1,3)) when zeroBased.
std::string Split::createNewickRepresentation(bool zeroBased) const
{
    const unsigned offset = zeroBased ? 0 : 1;
    std::string s = "(";
    for (unsigned i : getOnList())
        s += str(boost::format("%d,") % (i + offset));
    const std::vector<unsigned> off = getOffList();
    if (!off.empty()) {
        s += str(boost::format("(%d") % (off[0] + offset));
        for (std::size_t k = 1; k < off.size(); ++k)
            s += str(boost::format(",%d") % (off[k] + offset));
        s += ")";
    }
    s += ")";
    return s;
}

void Split::writeTo(std::string& out) const
{
    out += str(boost::format("%c%c%c") % onSymbol % offSymbol % excludedSymbol);
    appendPatternRepresentation(out);
}

std::string Split::write() const
{
    std::string s;
    writeTo(s);
    return s;
}

void Split::read(const std::string& s)
{
    std::istringstream in(s);
    readFrom(in);
}

void Split::readFrom(std::istream& in)
{
    // Reads up to the next whitespace. The word *-x*-x* sets the symbols *, - and x, then gives
    // four taxa with 0 and 3 on and 2 excluded; a word of just three characters gives a split of
    // no taxa.
    std::string word;
    in >> word;
    if (!in)
        throw XPhylogeny("problem reading split from input stream");
    if (word.size() < 3)
        throw XPhylogeny(str(boost::format("split definition read from input stream (%s) was too short (i.e. at "
                                           "minimum, the on, off and excluded symbols must be present)")
                             % word));
    // A pattern that is refused leaves the symbols as they were, too.
    Split read(*this);
    read.onSymbol = word[0];
    read.offSymbol = word[1];
    read.excludedSymbol = word[2];
    read.createFromPattern(word.substr(3));
    *this = read;
}

} // namespace velmora
