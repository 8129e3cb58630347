/*
 * Tests three multivariate distributions through the interface they share: densities, moments,
 * draws, and re-parameterising by mean and variance. Expected values are worked by hand or rebuilt
 * from a second Lot with the same seed, so both the formula and the number of uniforms used are
 * fixed. Much of the rest concerns state: which generator a copy draws from, who sees a change to
 * shared subset proportions, and that refused arguments leave the parameters as they were.
 */
#include "probdist/DirichletDistribution.hpp"
#include "probdist/MVNormalDistribution.hpp"
#include "probdist/RelativeRateDistribution.hpp"
#include "probdist/DistributionFunctions.hpp"
#include "probdist/SubsetProportions.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <memory>

using namespace velmora;

TEST(Dirichlet, BetaCase)
{
    DirichletDistribution d;
    EXPECT_EQ(d.getDistName(), "Beta");
    // With both parameters 1 the density is flat at 1, so its logarithm is 0 everywhere.
    EXPECT_NEAR(d.GetLnPDF({0.3, 0.7}), 0.0, 1e-15);
    EXPECT_EQ(d.getMean(), (std::vector<double>{0.5, 0.5}));
    // The matrix comes back flattened. For parameters (1, 1) the variance is 1 * 1 / (2^2 * 3) =
    // 1/12, and the covariance is its negative because the two components sum to 1.
    const std::vector<double> v = d.getVarCovarMatrix();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_DOUBLE_EQ(v[0], 1.0 / 12);
    EXPECT_DOUBLE_EQ(v[1], -1.0 / 12);
    EXPECT_DOUBLE_EQ(v[3], 1.0 / 12);
    EXPECT_EQ(DirichletDistribution({1, 2}).getDistDescription(), "Dirichlet(1.00000,2.00000)");
    EXPECT_EQ(DirichletDistribution({1, 2}).getPythonDescription(), "Dirichlet((1.00000, 2.00000))");
}

TEST(Dirichlet, DrawsUseOneGeneratorInComponentOrder)
{
    DirichletDistribution d({1.5, 2.0, 3.0});
    EXPECT_EQ(d.getDistName(), "Dirichlet");
    // ref is a twin of g that replays the draw by hand: one uniform per component becomes a gamma
    // quantile with that component's parameter as shape, and the three are divided by their sum.
    Lot g(17), ref(17);
    d.setLot(&g);
    const std::vector<double> x = d.sample();
    ASSERT_EQ(x.size(), 3u);
    double gam[3], sum = 0.0;
    const double c[3] = {1.5, 2.0, 3.0};
    for (int i = 0; i < 3; ++i)
        sum += gam[i] = gammaQuantile(ref.uniform(), c[i], 1.0);
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(x[i], gam[i] / sum);
    EXPECT_EQ(g.getSeed(), ref.getSeed());  // exactly three uniforms

    // A copy and a clone draw from their own generators, reseeded alike.
    DirichletDistribution copy(d);
    // clone() hands over a new object that the caller must delete.
    std::unique_ptr<DirichletDistribution> clone(d.clone());
    copy.setSeed(5);
    clone->setSeed(5);
    d.resetLot();
    d.setSeed(5);
    const unsigned before = g.getSeed();
    const std::vector<double> y = copy.sample();
    EXPECT_EQ(clone->sample(), y);
    EXPECT_EQ(d.sample(), y);  // back on its own generator after resetLot
    EXPECT_EQ(g.getSeed(), before);
    EXPECT_THROW(d.setLot(nullptr), XProbDist);
}

TEST(Dirichlet, LengthsChecked)
{
    DirichletDistribution d({1, 2, 3});
    EXPECT_THROW(d.GetLnPDF({0.5, 0.5}), XProbDist);
    EXPECT_THROW(d.getRelativeLnPDF({0.2, 0.2, 0.2, 0.4}), XProbDist);
    EXPECT_THROW(d.approxCDF({0.5}, 10), XProbDist);
    EXPECT_THROW(d.approxCDF({0.5, 0.5, 0.5}, 0), XProbDist);
    EXPECT_THROW(d.SetMeanAndVariance({0.5, 0.5}, {0.1}), XProbDist);
    EXPECT_THROW(d.SetMeanAndVariance({0.5, 0.5}, {0.0, 0.0}), XProbDist);
    EXPECT_EQ(d.getNParams(), 3u);  // unchanged by the refusals
}

TEST(Dirichlet, SetMeanAndVarianceResizes)
{
    DirichletDistribution d({1, 2, 3});
    // The parameters are mean * (mean * (1 - mean) / variance - 1): 0.25 / 0.05 - 1 = 4, and 0.5 *
    // 4 = 2 for each.
    d.SetMeanAndVariance({0.5, 0.5}, {0.05, 0.05});
    EXPECT_EQ(d.getNParams(), 2u);
    EXPECT_NEAR(d.getMean()[0], 0.5, 1e-15);
    EXPECT_EQ(d.getDistDescription(), "Dirichlet(2.00000,2.00000)");
    Lot g(3);
    d.setLot(&g);
    EXPECT_EQ(d.sample().size(), 2u);
    // No component can exceed 1, so every draw counts and the estimate is exactly 1.
    EXPECT_NEAR(d.approxCDF({1.0, 1.0}, 50), 1.0, 0.0);
    // Growing from two to four components after sampling checks that everything sized by the
    // dimension follows.
    d.SetMeanAndVariance({0.25, 0.25, 0.25, 0.25}, {0.01, 0.01, 0.01, 0.01});
    EXPECT_EQ(d.sample().size(), 4u);
    EXPECT_GE(d.approxCDF({0.5, 0.5, 0.5, 0.5}, 50), 0.0);
}

TEST(RelativeRate, DefaultAndChecks)
{
    RelativeRateDistribution r;
    const double full = r.GetLnPDF({1, 1});
    // One rate may be left out, since the weighted mean must be 1: with proportions of one half,
    // 0.5 * 1 + 0.5 * r = 1 gives r = 1.
    EXPECT_DOUBLE_EQ(r.GetLnPDF({1}), full);
    try {
        // The weighted mean is 0.5 * 1.1 + 0.5 * 1 = 1.05, the figure the message must quote.
        r.GetLnPDF({1.1, 1});
        FAIL();
    } catch (const XProbDist& e) {
        EXPECT_NE(std::string(e.what()).find("was 1.05 but"), std::string::npos) << e.what();
    }
    try {
        r.GetLnPDF({1, 1, 1});
        FAIL();
    } catch (const XProbDist& e) {
        EXPECT_STREQ(e.what(), "Vector supplied to RelativeRateDistribution::GetLnPDF has dimension 3 but dimension "
                               "should be either 2 or 1");
    }
    EXPECT_THROW(r.SetMeanAndVariance({1}, {0.1, 0.1}), XProbDist);
    EXPECT_THROW(r.SetMeanAndVariance({1, 1}, {0.1}), XProbDist);
    EXPECT_THROW(RelativeRateDistribution({1, 1}, {1.0}), XProbDist);
    EXPECT_THROW(r.setSubsetProportions(SubsetProportionsShPtr()), XProbDist);

    // Proportions that are too few for the parameters are refused, not read past.
    SubsetProportionsShPtr p = boost::make_shared<SubsetProportions>();
    p->setSubsetProportions({1.0});
    // The mismatch is accepted here and refused on use; the object is shared, so its length can
    // also change later.
    r.setSubsetProportions(p);
    EXPECT_THROW(r.GetLnPDF({1, 1}), XProbDist);
    EXPECT_THROW(r.sample(), XProbDist);
    EXPECT_THROW(r.getMean(), XProbDist);
}

TEST(RelativeRate, MeanAndSharedProportions)
{
    RelativeRateDistribution r({1, 1}, {0.25, 0.75});
    // Each mean is the parameter's share divided by the subset's proportion: 0.5 / 0.25 = 2 and
    // 0.5 / 0.75 = 2/3.
    const std::vector<double> m = r.getMean();
    EXPECT_DOUBLE_EQ(m[0], 2.0);
    EXPECT_DOUBLE_EQ(m[1], 2.0 / 3.0);
    RelativeRateDistribution c(r);
    SubsetProportionsShPtr p = boost::make_shared<SubsetProportions>();
    p->setSubsetProportions({0.5, 0.5});
    r.setSubsetProportions(p);
    RelativeRateDistribution s(r);
    // r and s both hold p, so both see the change: 0.5 / 0.2 = 2.5. The copy c was made before r
    // received p and keeps 0.25, hence 2.
    p->setSubsetProportions({0.2, 0.8});
    EXPECT_DOUBLE_EQ(r.getMean()[0], 2.5);
    EXPECT_DOUBLE_EQ(s.getMean()[0], 2.5);
    EXPECT_DOUBLE_EQ(c.getMean()[0], 2.0);
    EXPECT_EQ(r.getPythonDescription(), "RelativeRateDistribution((1.00000,1.00000),(0.20000,0.80000))");
    // Weighted draws lie on the simplex.
    Lot g(11);
    r.setLot(&g);
    const std::vector<double> x = r.sample();
    EXPECT_NEAR(0.2 * x[0] + 0.8 * x[1], 1.0, 1e-12);
}

TEST(MVNormal, DefaultAndKnownFactor)
{
    MVNormalDistribution d;
    EXPECT_EQ(d.getDistName(), "Bivariate Normal");
    // At the mean of a standard bivariate normal only the constant -ln(2 pi) remains.
    EXPECT_DOUBLE_EQ(d.GetLnPDF({0, 0}), -1.8378770664093453);
    EXPECT_EQ(d.getVar(), (std::vector<double>{1, 0, 0, 1}));

    MVNormalDistribution e({1, 2}, {4, 2, 2, 3});
    // The determinant is 4 * 3 - 2 * 2 = 8, and the quadratic term vanishes at the mean.
    EXPECT_NEAR(e.GetLnPDF({1, 2}), -std::log(2 * M_PI) - 0.5 * std::log(8.0), 1e-14);
    // L is the lower Cholesky factor: sqrt(4) = 2, then 2 / 2 = 1, then sqrt(3 - 1^2) = 1.41421.
    EXPECT_NE(e.debugMVNorm().find("L:\n\n      2.00000      0.00000\n      1.00000      1.41421\n"),
              std::string::npos)
        << e.debugMVNorm();
    // An asymmetric matrix is averaged with its transpose, (0.2 + 0) / 2 = 0.1, rather than
    // refused.
    MVNormalDistribution ns({0, 0}, {1, 0.2, 0, 1});
    EXPECT_EQ(ns.getVarCovarMatrix(), (std::vector<double>{1, 0.1, 0.1, 1}));
    EXPECT_EQ(MVNormalDistribution({0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}).getDistName(), "Multivariate Normal");
}

TEST(MVNormal, RefusalsLeaveItUnchanged)
{
    EXPECT_THROW(MVNormalDistribution({0, 0}, {1, 0, 0}), XProbDist);
    EXPECT_THROW(MVNormalDistribution({0, 0}, {1, 2, 2, 1}), XProbDist);  // not positive definite
    MVNormalDistribution d({1, 2}, {4, 2, 2, 3});
    EXPECT_THROW(d.SetMeanAndVariance({0}, {1, 0}), XProbDist);
    EXPECT_THROW(d.GetLnPDF({1}), XProbDist);
    EXPECT_THROW(d.approxCDF({1, 2, 3}, 5), XProbDist);
    // One row is too few, because the sample covariance divides by the number of rows less one.
    EXPECT_THROW(d.fit(1, 2, {1, 2}), XProbDist);
    EXPECT_THROW(d.fit(3, 0, {}), XProbDist);
    EXPECT_THROW(d.fit(3, 2, {1, 2, 3}), XProbDist);
    EXPECT_THROW(d.fit(0x10000u, 0x10000u, {1, 2}), XProbDist);  // no 32-bit wrap of 2^32
    EXPECT_EQ(d.getMean(), (std::vector<double>{1, 2}));
}

TEST(MVNormal, FitAndDraws)
{
    MVNormalDistribution d;
    // The data are row by row: (1, 2), (3, 5), (5, 5). With divisor 2 the first variance is (4 + 0
    // + 4) / 2 = 4 and the covariance (4 + 0 + 2) / 2 = 3.
    EXPECT_TRUE(d.fit(3, 2, {1, 2, 3, 5, 5, 5}));
    EXPECT_EQ(d.getMean(), (std::vector<double>{3, 4}));
    EXPECT_EQ(d.getVarCovarMatrix(), (std::vector<double>{4, 3, 3, 3}));
    EXPECT_FALSE(d.fit(2, 2, {1, 5, 3, 5}));        // a row of zeros
    EXPECT_FALSE(d.fit(3, 2, {1, 2, 3, 4, 5, 6}));  // ((4, 4), (4, 4)) is singular
    // A fit that returns false must leave the earlier successful one in place.
    EXPECT_EQ(d.getMean(), (std::vector<double>{3, 4}));
    EXPECT_EQ(d.getVarCovarMatrix(), (std::vector<double>{4, 3, 3, 3}));

    MVNormalDistribution e({1, 2, 3}, {2, 0.5, 0.1, 0.5, 1, 0.2, 0.1, 0.2, 3});
    Lot g(99), ref(99);
    e.setLot(&g);
    e.sample();
    for (int i = 0; i < 3; ++i)
        ref.uniform();
    EXPECT_EQ(g.getSeed(), ref.getSeed());  // three uniforms per draw
    // The bounds lie far beyond any possible draw, so the estimated fraction is exactly 1.
    EXPECT_EQ(e.approxCDF({1e300, 1e300, 1e300}, 20), 1.0);
    // Re-parameterising returns to the own generator.
    e.SetMeanAndVariance({0, 0}, {1, 0, 0, 1});
    const unsigned before = g.getSeed();
    e.sample();
    EXPECT_EQ(g.getSeed(), before);
    EXPECT_EQ(e.getNParams(), 2u);
    // Dimension 0 is empty, not a crash.
    MVNormalDistribution z(std::vector<double>{}, std::vector<double>{});
    EXPECT_TRUE(z.sample().empty());
    EXPECT_EQ(z.GetLnPDF({}), 0.0);
}
