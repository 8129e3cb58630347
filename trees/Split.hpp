/*
 * Declares a set of taxa held as packed bits, with its own text form. setNTaxa, a pattern or a
 * copy settles the size first; bits can then be set, tested and combined, and a taxon index passes
 * checkTaxon before a word is touched. The three symbol characters take part in reading and
 * writing text, not in comparisons. The words, the word count and the taxon count must change
 * together, since the index arithmetic trusts them.
 */
#ifndef VELMORA_TREES_SPLIT_HPP
#define VELMORA_TREES_SPLIT_HPP

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace velmora {

// A set of taxa (the taxa below one edge), one bit per taxon in 32-bit words,
// plus a sorted list of excluded taxa. Ordered by its words, word 0 first.
class Split {
public:
    // The width is also written as 32 in bitsPerUnit and in unitsFor; changing this type means
    // changing those and the popcount in countOnBits.
    typedef std::uint32_t SplitUnit;
    typedef std::vector<SplitUnit> SplitUnitVector;

    // Largest taxon count accepted (128 KiB of words per split); a larger
    // count is a mistake, and would take gigabytes over a tree's nodes.
    static constexpr unsigned kMaxTaxa = 1u << 20;

    Split() : bitsPerUnit(32), unity(1) { Clear(); }
    Split(const Split& other) : bitsPerUnit(32), unity(1) { copy(other); }
    Split& operator=(const Split& other)
    {
        copy(other);
        return *this;
    }

    void copy(const Split& other);
    void Clear();
    void setNTaxa(unsigned n);
    unsigned getNTaxa() const { return nTaxa; }
    void reset();

    // Taxon indices must be below getNTaxa(); others raise XPhylogeny.
    void setBit(unsigned i)
    {
        // Taxon 37 lives in word 37 / 32 = 1 at bit 37 % 32 = 5.
        checkTaxon(i);
        bits[i / bitsPerUnit] |= (unity << (i % bitsPerUnit));
    }
    void unsetBit(unsigned i)
    {
        checkTaxon(i);
        bits[i / bitsPerUnit] &= ~(unity << (i % bitsPerUnit));
    }
    bool isBitSet(unsigned i) const
    {
        checkTaxon(i);
        return (bits[i / bitsPerUnit] & (unity << (i % bitsPerUnit))) != 0;
    }
    void setBits(const std::vector<unsigned>& v);
    void unsetBits(const std::vector<unsigned>& v);

    void setExcluded(const std::vector<unsigned>& v);
    std::vector<unsigned> getExcludedList() const { return excludedTaxa; }
    std::vector<unsigned> getOnList() const;
    std::vector<unsigned> getOffList() const;

    unsigned countOnBits() const;
    unsigned countOffBits() const;
    unsigned calcComplexity() const;
    void invertSplit();

    bool equals(const Split& other) const;
    int cmp(const Split& other) const;
    // Compares the vectors lexicographically, so splits of different sizes can be ordered without
    // raising XPhylogeny.
    bool operator<(const Split& other) const { return bits < other.bits; }
    Split& operator|=(const Split& other);
    bool isCompatible(const Split& other) const;
    bool subsumedIn(const Split& other, unsigned startUnit = 0) const;

    char getOnSymbol() const { return onSymbol; }
    char getOffSymbol() const { return offSymbol; }
    char getExcludedSymbol() const { return excludedSymbol; }
    // Changes how later text is written and parsed; the stored bits stay as they are.
    void setOnSymbol(char c) { onSymbol = c; }
    void setOffSymbol(char c) { offSymbol = c; }
    void setExcludedSymbol(char c) { excludedSymbol = c; }

    std::string createPatternRepresentation() const;
    void appendPatternRepresentation(std::string& out) const;
    void createFromPattern(const std::string& pattern);
    std::string createNewickRepresentation(bool zeroBased = false) const;

    std::string write() const;
    void writeTo(std::string& out) const;
    void read(const std::string& s);
    void readFrom(std::istream& in);

    const SplitUnitVector& getUnits() const { return bits; }
    unsigned getNUnits() const { return nUnits; }

private:
    void checkTaxon(unsigned i) const
    {
        if (i >= nTaxa)
            throwBadTaxon(i);
    }
    [[noreturn]] void throwBadTaxon(unsigned i) const;
    static void checkTaxonCount(std::size_t n);
    void checkSameUnits(const Split& other) const;
    bool isExcluded(unsigned i) const;
    void clearTo(unsigned n, unsigned units, SplitUnitVector& zeroWords);
    // 32 taxa give 1 word and 33 give 2. No taxa still give 1, so that bits[nUnits - 1] exists.
    static unsigned unitsFor(unsigned n) { return n == 0 ? 1 : (n - 1) / 32 + 1; }

    SplitUnitVector bits;
    unsigned bitsPerUnit;
    SplitUnit unity;
    unsigned nTaxa;
    unsigned nUnits;
    char onSymbol;
    char offSymbol;
    char excludedSymbol;
    // Sorted, possibly with duplicates; the taxa listed are below nTaxa.
    std::vector<unsigned> excludedTaxa;
};

typedef boost::shared_ptr<Split> SplitShPtr;

} // namespace velmora

#endif
