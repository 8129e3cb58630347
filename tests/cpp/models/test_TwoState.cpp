// Binary and irreversible two-state models.
#include "model_test_util.hpp"

#include "models/Binary.hpp"
#include "models/Irreversible.hpp"

#include <functional>
#include <limits>

using namespace velmora;
using modeltest::Matrix;
using modeltest::refRows;

namespace {
// The reference row holds the four matrix entries from position first on, after the parameters
// that produced them. Its length is not checked here, so the caller must pass a row with at least
// first + 4 values.
void expectMatrix(const Model& m, double t, const std::vector<double>& ref, std::size_t first)
{
    Matrix p(2);
    m.calcPMat(p.p(), t);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_NEAR(p.data[k], ref[first + k], 1e-13) << "t " << t << " entry " << k;
    modeltest::expectRowsSumToOne(p);
}
} // namespace

TEST(Binary, NewModelAndKappa)
{
    Binary m;
    EXPECT_EQ(m.getStateFreqs(), (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(m.getTimeStamp(), 1u);
    EXPECT_EQ(m.getModelName(), "Binary");
    EXPECT_FALSE(m.stateFreqsFixed());
    EXPECT_EQ(m.lookupStateRepr(1), "1");
    m.setKappa(3.0);
    // Kappa is the ratio of the two frequencies, so 3 gives 1/4 and 3/4.
    EXPECT_EQ(m.getStateFreqs(), (std::vector<double>{0.25, 0.75}));
    // NaN is in the list because a plain test for kappa <= 0 would let it through.
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_XLIKELIHOOD(m.setKappa(bad), "kappa must be positive");
    EXPECT_XLIKELIHOOD(m.setScalingFactor(-0.5), "scaling factor");
    // The refused values above must not have replaced the earlier ones.
    EXPECT_EQ(m.getKappa(), 3.0);
    EXPECT_EQ(m.getScalingFactor(), 1.0);
    // The options are set in the opposite order to the suffixes, which shows that the name does
    // not depend on the order of the calls.
    m.setNGammaRates(2);
    m.setPinvarModel();
    EXPECT_EQ(m.getModelName(), "Binary+I+G");
}

TEST(Binary, MatchesMatrixExponential)
{
    const auto rows = refRows("pmat_binary");
    // Without this guard a missing or empty reference table would let the loop pass without
    // comparing anything.
    ASSERT_GE(rows.size(), 10u) << "run tests/data/model_refs.py";
    for (const auto& r : rows) {
        Binary m;
        // A row holds kappa, the scaling factor and the edge length, followed by the matrix.
        m.setKappa(r[0]);
        m.setScalingFactor(r[1]);
        expectMatrix(m, r[2], r, 3);
    }
    Binary m;
    Matrix p(2);
    m.calcPMat(p.p(), 0.3);
    // With kappa 1 both directions have rate 1 and the decay rate is their sum, 2. At 0.3 this
    // gives 0.5 + 0.5 * 0.549, about 0.774.
    EXPECT_DOUBLE_EQ(p(0, 0), 0.5 + 0.5 * std::exp(-2 * 0.3));
}

TEST(Irreversible, NewModelAndDirection)
{
    Irreversible m;
    // A new model only loses: all the frequency sits on state 1, from which state 0 can be reached
    // but not left.
    EXPECT_EQ(m.getStateFreqs(), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(m.getTimeStamp(), 2u);
    EXPECT_TRUE(m.stateFreqsFixed());
    EXPECT_TRUE(m.scalingFactorFixed());
    EXPECT_EQ(m.getModelName(), "IrreversibleLoss");
    m.setGainOnly();
    EXPECT_EQ(m.getStateFreqs(), (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(m.getModelName(), "IrreversibleGain");
    EXPECT_EQ(m.getTimeStamp(), 3u);
    m.setPinvarModel();
    m.setNGammaRates(3);
    EXPECT_EQ(m.getModelName(), "IrreversibleGain+I+G");
    EXPECT_XLIKELIHOOD(m.setScalingFactor(std::numeric_limits<double>::infinity()), "scaling factor");
}

TEST(Irreversible, MatchesMatrixExponential)
{
    const auto rows = refRows("pmat_irreversible");
    ASSERT_GE(rows.size(), 10u) << "run tests/data/model_refs.py";
    for (const auto& r : rows) {
        Irreversible m;
        // The first column gives the direction: 0 selects gain, and for other values the model
        // keeps its initial loss.
        if (r[0] == 0.0)
            m.setGainOnly();
        m.setScalingFactor(r[1]);
        expectMatrix(m, r[2], r, 3);
    }
    Irreversible m;
    Matrix p(2);
    m.setScalingFactor(2.0);
    m.calcPMat(p.p(), 0.4);
    // The forbidden direction must be exactly zero, not just within a tolerance.
    EXPECT_EQ(p(0, 1), 0.0);
    // The rate 2.0 times the length 0.4 gives the exponent -0.8, so the loss has probability about
    // 0.551.
    EXPECT_DOUBLE_EQ(p(1, 0), 1.0 - std::exp(-0.8));
    m.setGainOnly();
    m.calcPMat(p.p(), 0.4);
    EXPECT_EQ(p(1, 0), 0.0);
}

// The likelihood recomputes its arrays only when the time stamp moves: every
// setter of a value that enters the transition probabilities moves it, also
// when it refuses the value (as the other models' setters do).
TEST(TwoState, SettersMoveTheTimeStamp)
{
    Binary b;
    Irreversible i;
    const struct {
        Model* m;
        std::function<void()> set;
    } cases[] = {
        {&b, [&] { b.setKappa(3.0); }},
        {&b, [&] { EXPECT_ANY_THROW(b.setKappa(-1.0)); }},
        {&b, [&] { b.setScalingFactor(2.0); }},
        {&b, [&] { EXPECT_ANY_THROW(b.setScalingFactor(-1.0)); }},
        {&i, [&] { i.setScalingFactor(0.5); }},
        {&i, [&] { EXPECT_ANY_THROW(i.setScalingFactor(-1.0)); }},
        {&i, [&] { i.setGainOnly(); }},
        {&i, [&] { i.setLossOnly(); }},
    };
    // The cases share two models and run in sequence, so the stamp is read again before each one.
    // Exactly one step is expected, also from a call that throws.
    for (const auto& c : cases) {
        const unsigned before = c.m->getTimeStamp();
        c.set();
        EXPECT_EQ(c.m->getTimeStamp(), before + 1) << c.m->getModelName();
    }
}

TEST(TwoState, UniformisationIsConstant)
{
    Binary b;
    Irreversible i;
    for (Model* m : std::vector<Model*>{&b, &i}) {
        Matrix u(2), l(2);
        // All three calls give the same constant, and both matrices hold only zeros afterwards, so
        // transition probabilities cannot be rebuilt from them.
        EXPECT_EQ(m->calcUniformizationLambda(), 1.1);
        EXPECT_EQ(m->calcUMat(u.p()), 1.1);
        EXPECT_EQ(m->calcLMat(l.p()), 1.1);
        EXPECT_EQ(u.data, std::vector<double>(4, 0.0));
        EXPECT_EQ(l.data, std::vector<double>(4, 0.0));
    }
}
