// Splits whose allocations fail: every allocation a resize makes is failed in
// turn, and the split must come out as it went in (or fully changed), so that
// later operations never touch words it does not hold. Run under the
// sanitizer build, a split that claimed more words than it held would show as
// a heap overflow in the operations that follow.
#include "trees/Split.hpp"
#include "trees/allocation_failure.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"
#include "trees/XPhylogeny.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

using velmora::Split;

namespace {

// Everything a split shows of itself, read through operations that walk its words.
std::string snapshot(Split s)
{
    std::string out = s.write() + " " + std::to_string(s.getNTaxa()) + " " + std::to_string(s.getNUnits()) + " " +
                      std::to_string(s.getUnits().size()) + " " + std::to_string(s.countOnBits());
    s.invertSplit();
    s.reset();
    if (s.getNTaxa() > 0)
        s.setBit(s.getNTaxa() - 1);
    Split same(s);
    return out + (same.isCompatible(s) && same.equals(s) ? "" : " (copy differs)");
}

// Fails the first, second, ... allocation of op until op runs through; after
// each failure the split must be unchanged, and after the run it must show
// what op makes of it.
void failEachAllocation(const Split& start, const std::function<void(Split&)>& op)
{
    Split expected(start);
    op(expected);
    const std::string before = snapshot(start), after = snapshot(expected);
    for (long k = 0;; ++k) {
        ASSERT_LT(k, 100) << "no run without a failed allocation";
        Split s(start);
        bool failed = false;
        gAllocationsBeforeFailure = k;
        try {
            op(s);
        } catch (const std::bad_alloc&) {
            failed = true;
        } catch (const XPhylogeny&) {
            failed = true; // a stream that failed to allocate reports a read error
        }
        gAllocationsBeforeFailure = -1;
        if (!failed) {
            EXPECT_EQ(snapshot(s), after);
            return;
        }
        EXPECT_EQ(snapshot(s), before) << "allocation " << k << " failed";
    }
}

} // namespace

TEST(SplitAllocation, AFailedResizeLeavesTheSplitUnchanged)
{
    Split small;
    small.setNTaxa(5);
    small.setBits({0, 3});
    small.setExcluded({2});
    Split large;
    large.setNTaxa(200);
    large.setBits({1, 64, 199});
    large.setExcluded({5, 100});

    const struct {
        const char* what;
        const Split& start;
        std::function<void(Split&)> op;
    } cases[] = {
        {"setNTaxa grows", small, [](Split& s) { s.setNTaxa(1000); }},
        {"setNTaxa shrinks", large, [](Split& s) { s.setNTaxa(3); }},
        {"copy of a larger split", small, [&](Split& s) { s = large; }},
        {"copy of a smaller split", large, [&](Split& s) { s = small; }},
        {"createFromPattern grows", small, [](Split& s) { s.createFromPattern(std::string(100, '*') + "x-x"); }},
        {"read grows", small, [](Split& s) { s.read("10?" + std::string(70, '1') + "?0"); }},
        {"Clear", large, [](Split& s) { s.Clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        failEachAllocation(c.start, c.op);
    }
}

namespace {

// A caterpillar of n tips, with tips a and b swapped.
std::string caterpillar(unsigned n, unsigned a, unsigned b)
{
    auto tip = [&](unsigned i) { return std::to_string(i == a ? b : i == b ? a : i) + ":0.1"; };
    std::string s = "(" + tip(1) + "," + tip(2) + ")";
    for (unsigned i = 3; i < n; ++i)
        s = "(" + s + ":0.1," + tip(i) + ")";
    return "(" + tip(n) + "," + s.substr(1, s.size() - 2) + ")";
}

} // namespace

TEST(SplitAllocation, TreeSplitsRecoverAfterAFailedRecalculation)
{
    // 40 tips: two words per split, four once sized for 100 taxa.
    velmora::TreeShPtr t(new velmora::Tree()), same(new velmora::Tree()), other(new velmora::Tree());
    t->buildFromString(caterpillar(40, 0, 0), false);
    same->buildFromString(caterpillar(40, 0, 0), false);
    other->buildFromString(caterpillar(40, 3, 30), false);
    const unsigned want = t->robinsonFoulds(other);
    EXPECT_GT(want, 0u);
    bool succeeded = false;
    for (long k = 0; k < 1000 && !succeeded; ++k) {
        t->recalcAllSplits(40);
        gAllocationsBeforeFailure = k;
        try {
            t->recalcAllSplits(100);
            succeeded = true;
        } catch (const std::bad_alloc&) {
        }
        gAllocationsBeforeFailure = -1;
        // The larger size again, then the comparisons, each over every split.
        t->recalcAllSplits(100);
        for (const Split& s : t->getTreeID())
            ASSERT_EQ(s.getUnits().size(), 4u) << "allocation " << k << " failed";
        EXPECT_EQ(t->robinsonFoulds(other), want) << "allocation " << k << " failed";
        EXPECT_EQ(t->robinsonFoulds(same), 0u) << "allocation " << k << " failed";
    }
    EXPECT_TRUE(succeeded);
}
