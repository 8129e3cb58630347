/*
 * Checks log counts of tree topologies, grouped by number of internal nodes, and the priors built
 * on them. Expected values are exact small counts or closed forms for up to 700 taxa. The vectors
 * hold the total over all classes at index 0 and the class with m internal nodes at index m.
 * Results follow the current settings, so tests change a setting on a live object and read again.
 */
#include "mcmc/PolytomyTopoPriorCalculator.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/Lot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using velmora::PolytomyTopoPriorCalculator;

namespace {

// ln((2k - 1)!!) summed directly.
double lnOddDoubleFactorial(unsigned top)
{
    // Starts at 3 because ln 1 adds nothing; a top below 3 gives 0.
    double s = 0.0;
    for (unsigned i = 3; i <= top; i += 2)
        s += std::log(static_cast<double>(i));
    return s;
}

} // namespace

TEST(PolytomyTopoPrior, FiveTaxaUnrootedAndFourRootedCounts)
{
    PolytomyTopoPriorCalculator p;
    p.setNTax(5);
    std::vector<double> v = p.getLnCounts();
    ASSERT_EQ(v.size(), 4u);
    // Five taxa have 1 + 10 + 15 = 26 unrooted trees.
    EXPECT_NEAR(v[0], std::log(26.0), 1e-13);
    EXPECT_NEAR(v[1], 0.0, 1e-13);
    EXPECT_NEAR(v[2], std::log(10.0), 1e-13);
    EXPECT_NEAR(v[3], std::log(15.0), 1e-13);
    p.setNTax(4);
    p.chooseRooted();
    // A root acts like one more taxon, so four rooted taxa give the same counts as five unrooted
    // ones.
    std::vector<double> r = p.getLnCounts();
    ASSERT_EQ(r.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r[i], v[i], 1e-13);
}

TEST(PolytomyTopoPrior, FourTaxaPolytomyPriorWithCOne)
{
    PolytomyTopoPriorCalculator p;
    p.choosePolytomyPrior();
    std::vector<double> v = p.getTopoPriorVect();
    // Four taxa and C = 1 are a new calculator's settings. Both classes have log weight 0, so the
    // total is ln(1 + 1).
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[0], std::log(2.0), 1e-14);
    EXPECT_EQ(v[1], 0.0);
    EXPECT_EQ(v[2], 0.0);
}

TEST(PolytomyTopoPrior, ResolutionClassesShareMassEquallyWithCOne)
{
    PolytomyTopoPriorCalculator p;
    p.setNTax(9);
    std::vector<double> w = p.getRealizedResClassPriorsVect();
    ASSERT_EQ(w.size(), 8u);
    for (unsigned m = 1; m <= 7; ++m) {
        // Count times topology prior is 1 for each of the seven classes, hence the total of ln 7
        // below.
        EXPECT_NEAR(p.getLnTopologyPrior(m), -p.getLnCount(9, m), 1e-12);
        EXPECT_NEAR(w[m], 0.0, 1e-12);
    }
    EXPECT_NEAR(w[0], std::log(7.0), 1e-12);
}

TEST(PolytomyTopoPrior, ScaledCountsStayFiniteForHundredsOfTaxa)
{
    for (unsigned n : {100u, 300u, 700u}) {
        PolytomyTopoPriorCalculator p;
        const double sat = p.getLnSaturatedCount(n);
        EXPECT_TRUE(std::isfinite(sat));
        // There are (2n - 5)!! resolved unrooted trees: 5 * 3 = 15 for n = 5.
        EXPECT_NEAR(sat, lnOddDoubleFactorial(2 * n - 5), 1e-9 * sat) << n;
        // T(2) = 2^(n-1) - n - 1: the splits with at least two taxa on each side.
        EXPECT_NEAR(p.getLnCount(n, 2), (n - 1) * std::log(2.0), 1e-9 * n) << n;
        EXPECT_TRUE(std::isfinite(p.getLnTotalCount(n)));
        EXPECT_GT(p.getLnTotalCount(n), sat);
        for (double c : p.getCountsVect())
            EXPECT_TRUE(std::isfinite(c) && c > 0.0);
    }
}

TEST(PolytomyTopoPrior, SettersInvalidateOnlyOnChange)
{
    PolytomyTopoPriorCalculator p;
    p.setNTax(6);
    p.choosePolytomyPrior();
    p.setC(2.0);
    const double a = p.getLnTopologyPrior(1);
    // A tree with m internal nodes gets C^(M - m), where M = n - 2 is the most an unrooted tree
    // can have: 2^3 for six taxa, 2^4 for seven.
    EXPECT_NEAR(a, 3.0 * std::log(2.0), 1e-14);
    p.setC(2.0);
    EXPECT_EQ(p.getLnTopologyPrior(1), a);
    p.setNTax(7);
    EXPECT_NEAR(p.getLnTopologyPrior(1), 4.0 * std::log(2.0), 1e-14);
}

TEST(PolytomyTopoPrior, BadArgumentsThrowInsteadOfHangingOrReadingPastEnd)
{
    PolytomyTopoPriorCalculator p;
    EXPECT_THROW(p.getLnCount(5, 0), XLikelihood);
    EXPECT_THROW(p.getLnCount(5, 4), XLikelihood);
    EXPECT_THROW(p.getLnTopologyPrior(4), XLikelihood);
    EXPECT_THROW(p.getLnTotalCount(2), XLikelihood);
    EXPECT_THROW(p.getLnSaturatedCount(0), XLikelihood);
    EXPECT_THROW(p.setLnScalingFactor(0.0), XLikelihood);
    EXPECT_THROW(p.setC(-1.0), XLikelihood);
    EXPECT_THROW(p.sample(boost::shared_ptr<velmora::Lot>()), XLikelihood);
    p.chooseRooted();
    // Two taxa are too few for an unrooted tree but have one rooted tree, and ln 1 = 0.
    EXPECT_NEAR(p.getLnTotalCount(2), 0.0, 1e-15);
}

TEST(PolytomyTopoPrior, COfZeroAllowsOnlyResolvedTrees)
{
    PolytomyTopoPriorCalculator p;
    p.setNTax(6);
    p.setC(0.0);
    std::vector<double> w = p.getRealizedResClassPriorsVect();
    ASSERT_EQ(w.size(), 5u);
    // The total equals the last class alone, so the other classes carry no weight and sample() can
    // return only 4.
    EXPECT_NEAR(w[4] - w[0], 0.0, 1e-14);
    boost::shared_ptr<velmora::Lot> g(new velmora::Lot(17));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(p.sample(g), 4u);
}
