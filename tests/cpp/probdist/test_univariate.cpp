/*
 * Runs one set of ownership and call tests over a list of univariate distributions, then checks a
 * few parameter formulas. Every distribution has a generator of its own and can be pointed at a
 * borrowed Lot with setLot. The typed tests establish that copies, assignments and clones do not
 * take over that borrowed pointer, that a null generator is refused, and that the call operator
 * agrees with GetLnPDF.
 */
#include "probdist/BernoulliDistribution.hpp"
#include "probdist/BetaDistribution.hpp"
#include "probdist/BetaPrimeDistribution.hpp"
#include "probdist/BinomialDistribution.hpp"
#include "probdist/ExponentialDistribution.hpp"
#include "probdist/GammaDistribution.hpp"
#include "probdist/ImproperUniformDistribution.hpp"
#include "probdist/InverseGammaDistribution.hpp"
#include "probdist/LognormalDistribution.hpp"
#include "probdist/NormalDistribution.hpp"
#include "probdist/UniformDistribution.hpp"

#include <gtest/gtest.h>

#include <memory>

using namespace velmora;

template <class D>
class Univariate : public ::testing::Test {};

// A type added here goes through all the typed tests, so it needs a default constructor, copying,
// clone, cloneAndSetLot and GetLnPDF.
typedef ::testing::Types<BernoulliDistribution, BinomialDistribution, UniformDistribution, ImproperUniformDistribution,
                         NormalDistribution, LognormalDistribution, BetaDistribution, BetaPrimeDistribution,
                         GammaDistribution, ExponentialDistribution, InverseGammaDistribution>
    AllUnivariate;
TYPED_TEST_SUITE(Univariate, AllUnivariate);

// Copying or assigning never leaves a distribution aimed at another object's generator.
TYPED_TEST(Univariate, CopyAndAssignmentKeepTheirOwnGenerator)
{
    // Declared first so that it is destroyed last, after the objects that point to it.
    Lot borrowed(5);
    // Kept on the heap so that it can be destroyed before its copies are used.
    auto source = std::make_unique<TypeParam>();
    source->setLot(&borrowed);

    TypeParam copy(*source);
    EXPECT_NE(copy.getLot(), &borrowed);
    EXPECT_NE(copy.getLot(), source->getLot());

    TypeParam target;
    // Remembered before the assignment, which must copy parameters but leave the target's own
    // generator in place.
    Lot* own = target.getLot();
    target = *source;
    EXPECT_EQ(target.getLot(), own);
    target = target;
    EXPECT_EQ(target.getLot(), own);

    // clone and cloneAndSetLot return raw pointers that the caller must delete; the borrowed Lot
    // stays with the test.
    std::unique_ptr<TypeParam> clone(source->clone());
    EXPECT_NE(clone->getLot(), &borrowed);
    std::unique_ptr<TypeParam> withLot(source->cloneAndSetLot(&borrowed));
    EXPECT_EQ(withLot->getLot(), &borrowed);

    // The copies outlive the source without touching its memory (checked under ASan).
    source.reset();
    // An improper uniform has infinite total mass, so there is nothing to draw from.
    if (copy.getDistName() != "Improper Uniform") {
        copy.sample();
        target.sample();
    }
    copy.resetLot();
    EXPECT_NE(copy.getLot(), &borrowed);
}

TYPED_TEST(Univariate, NullGeneratorIsRefusedAndChangesNothing)
{
    TypeParam d;
    Lot g(3);
    d.setLot(&g);
    try {
        d.setLot(nullptr);
        FAIL() << "setLot(nullptr) did not throw";
    } catch (const XProbDist& e) {
        EXPECT_STREQ(e.what(), "attempt made to install a non-existent pseudorandom number generator");
    }
    EXPECT_EQ(d.getLot(), &g);
    // The delete runs only if no exception comes, and then frees the clone.
    EXPECT_THROW(delete d.cloneAndSetLot(nullptr), XProbDist); // and no leak under ASan
}

TYPED_TEST(Univariate, CallOperatorIsTheLogDensity)
{
    TypeParam d;
    // Called through the base class, the interface SliceSampler uses for its densities.
    AdHocDensity& f = d;
    for (double x : {0.0, 1.0, 0.25}) {
        double want = 0.0;
        try {
            want = d.GetLnPDF(x);
        } catch (const XProbDist&) {
            // Some distributions reject an x outside their support; the operator must then throw
            // as well, not return a number.
            EXPECT_THROW(f(x), XProbDist);
            continue;
        }
        // Exact comparison also accepts matching infinities, such as a log density of -inf.
        EXPECT_EQ(f(x), want) << x;
    }
}

TEST(UniformDistribution, BoundsFollowTheParameters)
{
    UniformDistribution u(-1.5, 2.0);
    EXPECT_EQ(u.getLeftBound(), -1.5);
    EXPECT_EQ(u.getRightBound(), 2.0);
    // The variance of a uniform is width^2 / 12, so 1/3 gives a width of 2, centred on 0: [-1, 1].
    u.SetMeanAndVariance(0.0, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(u.getLeftBound(), -1.0);
    EXPECT_DOUBLE_EQ(u.getRightBound(), 1.0);
}

TEST(BinomialDistribution, CopyRunsTheBernoulliCheckAndDerivesTheRest)
{
    BinomialDistribution b(4.0, 0.25);
    BinomialDistribution c(b);
    EXPECT_EQ(c.getDistDescription(), "Binomial(4, 0.25000)");
    // The variance is n p (1 - p) = 4 * 0.25 * 0.75 = 0.75, which requires the copy to carry both
    // parameters.
    EXPECT_DOUBLE_EQ(c.getVar(), 0.75);
}
