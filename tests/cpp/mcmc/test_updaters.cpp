// The rules every updater shares: the heated log posterior, the acceptance
// rule, the refusal of undefined densities (with the state put back), and the
// neutral defaults of the base class.

#include "test_chain_fixture.hpp"

#include "mcmc/ModelParams.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/GammaDistribution.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

using namespace velmora;
using velmora::testing::ChainFixture;

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Exposes the shared helpers of the base.
struct Probe : MCMCUpdater {
    using MCMCUpdater::acceptLnRatio;
    using MCMCUpdater::calcHeatedLnPosterior;
};

// An exponential(1) prior that is NaN away from one value.
struct NaNAwayFrom : GammaDistribution {
    explicit NaNAwayFrom(double x) : GammaDistribution(1.0, 1.0), keep(x) {}
    double GetLnPDF(double x) const override { return x == keep ? -x : kNaN; }
    double keep;
};

} // namespace

TEST(Updater, HeatedLogPosterior)
{
    const double lz = -DBL_MAX;
    struct Case {
        double p;
        bool standard, working;
        double lnL, lnP, lnR, expected;
    } cases[] = {
        {1.0, true, false, -10.0, -2.0, 0.0, -12.0},
        {0.5, true, false, -10.0, -2.0, 0.0, -6.0},
        {0.5, true, true, -10.0, -2.0, -4.0, 0.5 * -12.0 + 0.5 * -4.0},
        {0.5, false, false, -10.0, -2.0, 0.0, -7.0},
        {0.0, false, false, 0.0, -2.0, 0.0, -2.0},
        {0.0, true, true, 0.0, -2.0, -4.0, -4.0},
        // A factor that counts at the log zero (or -inf) gives the log zero; one that does not count is left out.
        {1.0, true, false, lz, -2.0, 0.0, lz},
        {1.0, true, false, -10.0, -kInf, 0.0, lz},
        {0.0, true, true, 0.0, lz, -4.0, -4.0},
        {1.0, true, true, -10.0, -2.0, -kInf, -12.0},
        {0.3, true, true, -10.0, -2.0, lz, lz},
        {0.0, false, false, -kInf, -2.0, 0.0, -2.0},
        {0.5, false, false, -10.0, lz, 0.0, lz},
        {1.0, true, false, -DBL_MAX / 2, -DBL_MAX / 1.5, 0.0, lz}, // the sum overflows
    };
    for (const Case& c : cases) {
        Probe u;
        u.setPower(c.p);
        if (!c.standard)
            u.setLikelihoodHeating();
        u.setUseWorkingPrior(c.working);
        EXPECT_EQ(u.calcHeatedLnPosterior(c.lnL, c.lnP, c.lnR), c.expected)
            << c.p << " " << c.standard << " " << c.working << " " << c.lnL << " " << c.lnP << " " << c.lnR;
    }
}

TEST(Updater, AcceptanceRule)
{
    Probe u;
    u.setLot(boost::make_shared<Lot>(17));
    double lnu = 0.0;
    // No uniform for a ratio >= 0 unless one is drawn on every step.
    const unsigned seed = u.getLot()->getSeed();
    EXPECT_TRUE(u.acceptLnRatio(0.0, false, &lnu));
    EXPECT_EQ(lnu, -1.0);
    EXPECT_EQ(u.getLot()->getSeed(), seed);
    EXPECT_TRUE(u.acceptLnRatio(0.5, true, &lnu));
    EXPECT_NE(u.getLot()->getSeed(), seed);
    EXPECT_LT(lnu, 0.0);
    for (bool every : {false, true})
        for (double bad : {kNaN, -kInf, -DBL_MAX})
            EXPECT_FALSE(u.acceptLnRatio(bad, every)) << bad;
    // A uniform of exactly 0 (ln u = -inf): a finite ratio may accept, a zero density never.
    const unsigned zeroFirst = 58743242; // 397204094 x this = 1 mod 2^31 - 1
    for (double lnr : {-kInf, -DBL_MAX, kNaN}) {
        u.getLot()->setSeed(zeroFirst);
        EXPECT_FALSE(u.acceptLnRatio(lnr, true, &lnu)) << lnr;
        EXPECT_EQ(lnu, -kInf);
    }
    u.getLot()->setSeed(zeroFirst);
    EXPECT_TRUE(u.acceptLnRatio(-700.0, true));
}

TEST(Updater, NeutralDefaults)
{
    Probe u;
    EXPECT_FALSE(u.update());
    u.setSaveDebugInfo(true);
    EXPECT_FALSE(u.update());
    EXPECT_EQ(u.getDebugInfo(), "In MCMCUpdater::update(): this base class method does nothing");
    EXPECT_EQ(u.getCurrValueFromModel(), DBL_MAX);
    EXPECT_FALSE(u.changesTopology());
    u.accept();
    u.accept();
    u.revert();
    EXPECT_EQ(u.getNumAttempts(), 3.0);
    EXPECT_EQ(u.getNumAccepts(), 2.0);
    u.resetDiagnostics();
    EXPECT_EQ(u.getNumAttempts(), 0.0);
    EXPECT_THROW(u.getChainManager(), XLikelihood);
    EXPECT_THROW(u.recalcLnLike(), XLikelihood);
}

TEST_F(ChainFixture, UndefinedLogPriorRaisesNamingTheParameterAndPutsItBack)
{
    hky->setKappaPrior(boost::make_shared<NaNAwayFrom>(2.0));
    buildChain();
    chain->refreshLastLnLike();
    MCMCUpdaterShPtr kappa;
    for (const MCMCUpdaterShPtr& u : chain->getModelParams())
        if (u->getName() == "1_kappa")
            kappa = u;
    ASSERT_TRUE(kappa);
    try {
        kappa->update();
        FAIL() << "a NaN log prior was sampled";
    } catch (const XLikelihood& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("updater \"1_kappa\": the log prior is nan at 1_kappa = "), std::string::npos) << m;
    }
    EXPECT_EQ(hky->getKappa(), 2.0);
    EXPECT_FALSE(chain->isLastLnLikeKnown());
    EXPECT_FALSE(std::isnan(jpm->getLogJointPrior()));
    EXPECT_EQ(jpm->getLogJointPrior(), jpm->calcFreshLogJointPrior());
    // The next sweep starts from the state as it is (kappa fixed: nothing else is undefined).
    hky->fixKappa();
    EXPECT_NO_THROW(chain->updateAllUpdaters());
}

TEST_F(ChainFixture, AnUpdaterOutlivingItsChainRaises)
{
    buildChain(false);
    MCMCUpdaterShPtr shape = chain->getModelParams().front();
    chain.reset();
    EXPECT_THROW(shape->update(), XLikelihood);
}
