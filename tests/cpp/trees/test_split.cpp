// Splits against a plain set-of-taxa model, plus the documented worked cases.
#include "trees/Split.hpp"
#include "trees/XPhylogeny.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

using velmora::Split;

namespace {

std::vector<unsigned> range(unsigned n)
{
    std::vector<unsigned> v(n);
    for (unsigned i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// Returns the text of the XPhylogeny that f throws, so that wording can be compared exactly. If f
// returns normally, ADD_FAILURE marks the test as failed without ending it, and the empty string
// makes the caller's comparison run on. Exceptions of other types pass through to gtest.
std::string expectMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const XPhylogeny& e) {
        return e.what();
    }
    ADD_FAILURE() << "no XPhylogeny thrown";
    return "";
}

} // namespace

TEST(Split, FreshAndCleared)
{
    Split s;
    EXPECT_EQ(s.getNTaxa(), 4u);
    EXPECT_EQ(s.createPatternRepresentation(), "----");
    EXPECT_EQ(s.countOffBits(), 4u);
    EXPECT_EQ(s.calcComplexity(), 0u);
    // The three symbols come first in the written form, then one character per taxon: "*-x"
    // followed by "----".
    EXPECT_EQ(s.write(), "*-x----");

    s.setNTaxa(0);
    EXPECT_EQ(s.createPatternRepresentation(), "");
    EXPECT_TRUE(s.getOnList().empty());
    EXPECT_TRUE(s.getOffList().empty());
    // Even with no taxa one word is held, which is what makes reading getUnits()[0] below valid.
    EXPECT_EQ(s.getNUnits(), 1u);
    s.invertSplit(); // nothing to invert: no bit may appear
    EXPECT_EQ(s.getUnits()[0], 0u);
    EXPECT_EQ(s.countOnBits(), 0u);
}

TEST(Split, InvertFullWordAndPartialWord)
{
    Split s;
    // 32 taxa fill one word exactly, so there are no spare bits to mask. With only bit 0 set,
    // inversion gives all ones but the lowest bit, 0xFFFFFFFE.
    s.setNTaxa(32);
    s.setBit(0);
    s.invertSplit();
    EXPECT_EQ(s.getUnits()[0], 0xFFFFFFFEu);
    EXPECT_FALSE(s.isBitSet(0));
    const std::vector<unsigned> all = range(32);
    EXPECT_EQ(s.getOnList(), std::vector<unsigned>(all.begin() + 1, all.end()));

    // Resizing must clear the old bits: if word 0 had kept 0xFFFFFFFE, inverting it would give 1,
    // not the 0xFFFFFFFF expected below. Taxon 32 is the only one in word 1, so inversion turns
    // that bit off and has to leave the 31 bits beyond it at zero.
    s.setNTaxa(33);
    s.setBit(32);
    s.invertSplit();
    EXPECT_EQ(s.getUnits()[0], 0xFFFFFFFFu);
    EXPECT_EQ(s.getUnits()[1], 0u);
    EXPECT_EQ(s.countOnBits(), 32u);
}

TEST(Split, ExcludedTaxa)
{
    Split s;
    s.setNTaxa(5);
    s.setBits({0, 2});
    s.setExcluded({4});
    EXPECT_EQ(s.createPatternRepresentation(), "*-*-x");
    EXPECT_EQ(s.getOffList(), (std::vector<unsigned>{1, 3}));
    // Excluded taxa count neither as on nor as off: 5 taxa less 2 on less 1 excluded leaves 2.
    EXPECT_EQ(s.countOffBits(), 2u);
    s.invertSplit();
    EXPECT_EQ(s.createPatternRepresentation(), "-*-*x");

    // The list is kept sorted; a duplicate is kept but counted once.
    s.setExcluded({3, 1, 3});
    // The new list replaces {4}, and taxon 4 comes back as off. Taxa 1 and 3 were on after the
    // inversion; excluding them takes them out of the on set, so the off count is 5 - 0 - 2 = 3.
    EXPECT_EQ(s.getExcludedList(), (std::vector<unsigned>{1, 3, 3}));
    EXPECT_EQ(s.createPatternRepresentation(), "-x-x-");
    EXPECT_EQ(s.countOffBits(), 3u);
    s.setExcluded({});
    EXPECT_TRUE(s.getExcludedList().empty());
}

TEST(Split, FromPatternAndTextRoundTrip)
{
    Split s;
    s.setNTaxa(5);
    s.setBits({2, 3});
    // A pattern replaces the earlier state instead of adding to it: the bits set for 2 and 3 must
    // be gone afterwards.
    s.createFromPattern("**--x");
    EXPECT_EQ(s.getOnList(), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(s.getExcludedList(), (std::vector<unsigned>{4}));
    EXPECT_EQ(s.write(), "*-x**--x");

    Split t;
    t.setOnSymbol('1');
    t.setOffSymbol('0');
    t.setExcludedSymbol('?');
    // 40 + 3 = 43 taxa need two words, so the round trip crosses a word boundary, with taxa 40 and
    // 42 on and 41 excluded.
    t.createFromPattern(std::string(40, '0') + "1?1");
    Split u;
    // u still has the default symbols here; read must take the new ones from the first three
    // characters before it interprets the pattern.
    u.read(t.write());
    EXPECT_EQ(u.getOnSymbol(), '1');
    EXPECT_EQ(u.getOffSymbol(), '0');
    EXPECT_EQ(u.getExcludedSymbol(), '?');
    EXPECT_EQ(u.getNTaxa(), 43u);
    EXPECT_TRUE(u.equals(t));
    EXPECT_EQ(u.getExcludedList(), t.getExcludedList());
    EXPECT_EQ(u.write(), t.write());
}

TEST(Split, ReadErrors)
{
    Split s;
    EXPECT_EQ(expectMessage([&] { s.read("ab"); }),
              "split definition read from input stream (ab) was too short (i.e. at minimum, the on, off and "
              "excluded symbols must be present)");
    // The first three characters define the symbols, so the pattern proper is "*-q" and q is the
    // first character matching none of them.
    EXPECT_EQ(expectMessage([&] { s.read("*-x*-q"); }),
              "character in pattern (q) not recognized as either the on symbol (*), off symbol (-) or excluded "
              "symbol (x)");
    EXPECT_EQ(expectMessage([&] { s.read("   "); }), "problem reading split from input stream");
    EXPECT_EQ(expectMessage([&] { s.read(""); }), "problem reading split from input stream");
    // The symbols alone: an empty split.
    s.read("ab?");
    EXPECT_EQ(s.getNTaxa(), 0u);
}

TEST(Split, IndicesBeyondSizeRaise)
{
    Split s;
    s.setNTaxa(5);
    s.setBit(1);
    // 5 is the first index past the end. 31 still has a bit in the single word but belongs to no
    // taxon, 32 would need a second word, and the last value is the largest 32-bit unsigned, which
    // catches a range check that wraps.
    for (unsigned bad : {5u, 31u, 32u, 1000000u, 0xFFFFFFFFu}) {
        EXPECT_THROW(s.setBit(bad), XPhylogeny);
        EXPECT_THROW(s.unsetBit(bad), XPhylogeny);
        EXPECT_THROW(s.isBitSet(bad), XPhylogeny);
        // The valid index 0 comes before the bad one, so a call that set bits as it checked them
        // would leave taxon 0 on and break the pattern comparison after the loop.
        EXPECT_THROW(s.setBits({0, bad}), XPhylogeny);
        EXPECT_THROW(s.unsetBits({bad}), XPhylogeny);
        EXPECT_THROW(s.setExcluded({2, bad}), XPhylogeny);
    }
    EXPECT_EQ(expectMessage([&] { s.setBit(7); }), "taxon index 7 is out of range for a split of 5 taxa");
    // A refused call leaves the split as it was.
    EXPECT_EQ(s.createPatternRepresentation(), "-*---");
    EXPECT_TRUE(s.getExcludedList().empty());
}

TEST(Split, CompareAndOrder)
{
    Split a, b;
    a.setNTaxa(40);
    b.setNTaxa(40);
    EXPECT_EQ(a.cmp(b), 0);
    a.setBit(33); // words {0, 2}
    b.setBit(0);  // words {1, 0}
    EXPECT_TRUE(a < b); // word 0 decides first, whatever the later words hold
    EXPECT_FALSE(b < a);
    EXPECT_EQ(a.cmp(b), -1);
    EXPECT_EQ(b.cmp(a), 1);

    // A default split has 4 taxa in one word, big has two words. Their shared word is zero in
    // both, so only the length decides.
    Split small; // one word
    Split big;
    big.setNTaxa(64);
    EXPECT_TRUE(small < big); // prefix is less
    EXPECT_EQ(big.cmp(small), 1);
    EXPECT_FALSE(big.equals(small));
    EXPECT_FALSE(small.equals(big));
}

TEST(Split, SubsumedAndOr)
{
    Split a, b;
    a.setNTaxa(70);
    b.setNTaxa(70);
    a.setBits({1, 40});
    b.setBits({1, 2, 40, 69});
    EXPECT_TRUE(a.subsumedIn(b));
    EXPECT_FALSE(b.subsumedIn(a));
    // 70 taxa occupy words 0 to 2. A start word of 3 or more leaves nothing to compare, and the
    // answer is then true.
    EXPECT_TRUE(b.subsumedIn(a, 3));
    EXPECT_TRUE(b.subsumedIn(a, 100));
    // Taxon 65 lies in word 2, where b holds only 69. Starting at word 2 still meets the mismatch;
    // starting at 3 skips it.
    a.setBit(65);
    EXPECT_FALSE(a.subsumedIn(b));
    EXPECT_FALSE(a.subsumedIn(b, 2));
    EXPECT_TRUE(a.subsumedIn(b, 3));
    a |= b;
    EXPECT_EQ(a.getOnList(), (std::vector<unsigned>{1, 2, 40, 65, 69}));
}

TEST(Split, DifferentWordCountsRefused)
{
    Split a, b;
    // 10 taxa fit in one word while 40 need two, and operands with unequal word counts raise
    // instead of being compared over the shared part.
    a.setNTaxa(10);
    b.setNTaxa(40);
    EXPECT_THROW(a.isCompatible(b), XPhylogeny);
    EXPECT_THROW(b.isCompatible(a), XPhylogeny);
    EXPECT_THROW(b.subsumedIn(a), XPhylogeny);
    EXPECT_THROW(b |= a, XPhylogeny);
    EXPECT_TRUE(b.subsumedIn(a, 2)); // start beyond the words: nothing read
}

TEST(Split, NewickRepresentation)
{
    Split s;
    s.setNTaxa(4);
    s.setBits({0, 1});
    // On taxa stand at the outer level and off taxa in an inner group. The flag selects the
    // numbering: false counts taxa from 1, true from 0.
    EXPECT_EQ(s.createNewickRepresentation(false), "(1,2,(3,4))");
    EXPECT_EQ(s.createNewickRepresentation(true), "(0,1,(2,3))");
    s.setBits({2, 3});
    EXPECT_EQ(s.createNewickRepresentation(false), "(1,2,3,4,)");
    s.setExcluded({0});
    s.unsetBits({2, 3});
    // Only taxon 1 is still on, 2 and 3 are off, and the excluded taxon 0 is left out of the text
    // altogether.
    EXPECT_EQ(s.createNewickRepresentation(false), "(2,(3,4))");
}

// Random splits against a model holding the taxa as std::set.
TEST(Split, AgreesWithSetModel)
{
    // The fixed seed makes each run draw the same splits, so a failing trial can be repeated.
    std::mt19937 rng(2026);
    for (int trial = 0; trial < 300; ++trial) {
        // Sizes from 1 to 100 cover one to four words, including partly filled last words.
        const unsigned n = 1 + rng() % 100;
        std::set<unsigned> on, excl;
        Split s;
        s.setNTaxa(n);
        for (unsigned i = 0; i < n; ++i)
            if (rng() % 2)
                on.insert(i);
        s.setBits(std::vector<unsigned>(on.begin(), on.end()));
        for (unsigned i = 0; i < n; ++i)
            if (rng() % 7 == 0)
                excl.insert(i);
        s.setExcluded(std::vector<unsigned>(excl.begin(), excl.end()));
        // Exclusions are drawn independently of the on set and may overlap it. setExcluded turns
        // such taxa off, so the model has to drop them too.
        for (unsigned i : excl)
            on.erase(i);
        if (trial % 2) {
            s.invertSplit();
            std::set<unsigned> inv;
            for (unsigned i = 0; i < n; ++i)
                if (!on.count(i) && !excl.count(i))
                    inv.insert(i);
            on = inv;
        }
        std::vector<unsigned> onList, offList;
        std::string pattern;
        for (unsigned i = 0; i < n; ++i) {
            if (excl.count(i))
                pattern += 'x';
            else if (on.count(i)) {
                pattern += '*';
                onList.push_back(i);
            } else {
                pattern += '-';
                offList.push_back(i);
            }
        }
        ASSERT_EQ(s.createPatternRepresentation(), pattern) << n;
        ASSERT_EQ(s.getOnList(), onList);
        ASSERT_EQ(s.getOffList(), offList);
        ASSERT_EQ(s.countOnBits(), onList.size());
        ASSERT_EQ(s.countOffBits(), offList.size());
        ASSERT_EQ(s.calcComplexity(), std::min(onList.size(), offList.size()));
        for (unsigned i = 0; i < n; ++i)
            ASSERT_EQ(s.isBitSet(i), on.count(i) == 1);

        Split copy(s), parsed;
        parsed.read(s.write());
        ASSERT_TRUE(copy.equals(s));
        ASSERT_TRUE(parsed.equals(s));
        ASSERT_EQ(parsed.write(), s.write());
        ASSERT_EQ(parsed.getExcludedList(), s.getExcludedList());
    }
}

// Within one word, compatibility means disjoint or nested taxon sets.
TEST(Split, CompatibilityOneWord)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 2000; ++trial) {
        // Sizes from 2 to 32 keep both splits within one word, where the word-wise rule and the
        // rule on whole sets agree.
        const unsigned n = 2 + rng() % 31;
        Split a, b;
        a.setNTaxa(n);
        b.setNTaxa(n);
        std::set<unsigned> sa, sb;
        for (unsigned i = 0; i < n; ++i) {
            if (rng() % 3 == 0) {
                a.setBit(i);
                sa.insert(i);
            }
            if (rng() % 3 == 0) {
                b.setBit(i);
                sb.insert(i);
            }
        }
        std::vector<unsigned> both;
        std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(both));
        // An intersection as large as one of the sets means that set lies inside the other. For
        // {0, 1} and {0, 2} it has size 1 against 2 and 2, so they conflict; an empty set is
        // compatible with anything.
        const bool expected = both.empty() || both.size() == sa.size() || both.size() == sb.size();
        ASSERT_EQ(a.isCompatible(b), expected);
        ASSERT_EQ(b.isCompatible(a), expected);
    }
}

TEST(Split, CompatibilityIsTestedWordByWord)
{
    // A contains B in word 0 and B contains A in word 1: compatible by the word-wise rule.
    Split a, b;
    a.setNTaxa(64);
    b.setNTaxa(64);
    // Taken as whole sets these conflict: 0 is shared, 1 is only in a and 33 only in b. Per word
    // they nest, {0, 1} over {0} and {32} under {32, 33}.
    a.setBits({0, 1, 32});
    b.setBits({0, 32, 33});
    EXPECT_TRUE(a.isCompatible(b));
    b.setBit(2); // now overlapping without nesting in word 0
    EXPECT_FALSE(a.isCompatible(b));
}
