// The codon model: states, pair rates, transition probabilities against the matrix
// exponential, frequencies, kappa and omega, and the transformed parameters.
#include "test_QMatrix_helpers.hpp"

#include "models/Codon.hpp"

#include <limits>

using namespace velmora;
using modeltest::refRows;

TEST(Codon, NewModel)
{
    Codon m;
    EXPECT_EQ(m.getNStates(), 61u);
    EXPECT_TRUE(m.isCodonModel());
    EXPECT_EQ(m.lookupStateRepr(0), "AAA");
    // Codons run in the order A, C, G, T with the stops left out. GTT is 2 x 16 + 3 x 4 + 3 = 47;
    // TAA would be next but is a stop, so TAC gets 48. With TAG and TGA gone too, TTT falls from
    // 63 to 60.
    EXPECT_EQ(m.lookupStateRepr(47), "GTT");
    EXPECT_EQ(m.lookupStateRepr(48), "TAC");
    EXPECT_EQ(m.lookupStateRepr(60), "TTT");
    EXPECT_EQ(m.getModelName(), "Codon");
    EXPECT_EQ(m.getTimeStamp(), 2u);
    for (double f : m.getStateFreqs())
        EXPECT_DOUBLE_EQ(f, 1.0 / 61.0);
    EXPECT_EQ(m.getKappa(), 1.0);
    EXPECT_EQ(m.getOmega(), 1.0);
    // One mutation apart: rate 1; otherwise 0. Each codon has at most 9 neighbours.
    for (unsigned i = 0; i < 61; ++i) {
        // Three positions with three other bases each give 9 single changes. TAC loses TAA and
        // TAG, both stops, and keeps 7.
        unsigned neighbours = 0;
        for (unsigned j = 0; j < 61; ++j)
            if (j != i) {
                const double r = m.getRelativeRate(i, j);
                EXPECT_TRUE(r == 0.0 || r == 1.0);
                neighbours += r == 1.0;
            }
        EXPECT_LE(neighbours, 9u);
        EXPECT_GE(neighbours, 7u); // stops remove at most two neighbours of a sense codon
    }
    m.setNGammaRates(2);
    m.setPinvarModel();
    EXPECT_EQ(m.getModelName(), "Codon+G+I");
}

TEST(Codon, PairRatesWithKappaAndOmega)
{
    Codon m;
    m.setKappa(2.0);
    m.setOmega(0.5);
    // Finds a state's index by its codon text. An unknown codon records a failure and returns 0u,
    // unsigned like i because the return types of a lambda must agree.
    auto state = [&](const char* c) {
        for (unsigned i = 0; i < 61; ++i)
            if (m.lookupStateRepr(i) == c)
                return i;
        ADD_FAILURE() << c;
        return 0u;
    };
    // A transition multiplies the rate by kappa (2) and a change of amino acid by omega (0.5), so
    // Lys-Arg below, which is both, gives 2 x 0.5 = 1.
    EXPECT_EQ(m.getRelativeRate(state("AAA"), state("AAG")), 2.0); // Lys-Lys, transition
    EXPECT_EQ(m.getRelativeRate(state("AAA"), state("AAC")), 0.5); // Lys-Asn, transversion
    EXPECT_EQ(m.getRelativeRate(state("AAA"), state("AGA")), 1.0); // Lys-Arg, transition
    EXPECT_EQ(m.getRelativeRate(state("CTA"), state("TTA")), 2.0); // Leu-Leu at the first position
    EXPECT_EQ(m.getRelativeRate(state("TTA"), state("CTA")), 2.0);
    EXPECT_EQ(m.getRelativeRate(state("AAA"), state("CCA")), 0.0); // two differences
    EXPECT_EQ(m.getRelativeRate(state("TCA"), state("TCC")), 1.0); // Ser-Ser, transversion
    EXPECT_XLIKELIHOOD(m.getRelativeRate(3, 3), "two different states");
    // 61 is one past the last state, and a bad index is refused with the same text as two equal
    // states.
    EXPECT_XLIKELIHOOD(m.getRelativeRate(0, 61), "two different states");
}

TEST(Codon, MatchesMatrixExponential)
{
    const auto rows = refRows("pmat_codon");
    // With no rows the loop would not run and the test would pass without comparing anything.
    ASSERT_GE(rows.size(), 6u) << "run tests/data/model_refs.py";
    for (const auto& r : rows) {
        Codon m;
        // Columns of a row: kappa, omega, the frequencies of A, C, G and T, the edge length, then
        // the 61 x 61 expected matrix from column 7 on.
        m.setKappa(r[0]);
        m.setOmega(r[1]);
        m.setNucleotideFreqs(r[2], r[3], r[4], r[5]);
        SCOPED_TRACE(testing::Message() << "kappa " << r[0] << " omega " << r[1] << " t " << r[6]);
        const std::vector<double> p = m.getPMatrix(r[6]);
        qmtest::expectMatrixNear(p, r, 7, 1e-12);
        qmtest::expectReversibleStochastic(p, m.getStateFreqs(), 1e-15);
        EXPECT_NEAR(qmtest::meanRateFromShortEdge(m), 1.0, 1e-5);
    }
}

TEST(Codon, LongEdgesReachTheFrequencies)
{
    Codon m;
    m.setKappa(4.0);
    m.setOmega(0.1);
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4);
    // On a long edge the starting state is forgotten, so every row must equal the state
    // frequencies. Infinity is the delicate case: 0 times infinity is NaN, which would fail the
    // comparison.
    for (double t : {5000.0, 1e8, std::numeric_limits<double>::infinity()}) {
        const auto p = m.getPMatrix(t);
        for (unsigned i = 0; i < 61; ++i)
            for (unsigned j = 0; j < 61; ++j)
                EXPECT_NEAR(p[i * 61 + j], m.getStateFreqs()[j], 1e-12) << "t " << t;
    }
}

TEST(Codon, NucleotideFrequencies)
{
    Codon m;
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4);
    // A codon's frequency is the product of its three nucleotide frequencies, divided by the total
    // over the sense codons. The stops take 0.004 (TAA) + 0.012 (TAG) + 0.012 (TGA) = 0.028,
    // leaving 0.972; AAA is 0.1 cubed and TTT 0.4 cubed.
    EXPECT_NEAR(m.getStateFreqs()[0], 0.001 / 0.972, 1e-15);
    EXPECT_NEAR(m.getStateFreqs()[60], 0.064 / 0.972, 1e-15);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto freqs = m.getStateFreqs();
    for (double bad : {0.0, -0.1, nan, std::numeric_limits<double>::infinity()}) {
        const unsigned stamp = m.getTimeStamp();
        EXPECT_XLIKELIHOOD(m.setNucleotideFreqs(0.3, bad, 0.3, 0.3), "supplied for C");
        // A refused call still advances the time stamp by one, although the frequencies stay as
        // they were, as the comparison with freqs further down shows.
        EXPECT_EQ(m.getTimeStamp(), stamp + 1);
    }
    // Each input here is valid by itself, but the product for AAA, 1e-360, underflows to 0. In the
    // next call 1e360 overflows a double.
    EXPECT_XLIKELIHOOD(m.setNucleotideFreqs(1e-120, 1.0, 1.0, 1.0), "positive and finite");
    EXPECT_XLIKELIHOOD(m.setNucleotideFreqs(1e120, 1e120, 1e120, 1e120), "too large");
    EXPECT_EQ(m.getStateFreqs(), freqs);
    // The other frequency setters reach the rate matrix and refuse zeros too.
    std::vector<double> v(61, 1.0);
    v[5] = 0.0;
    EXPECT_XLIKELIHOOD(m.setStateFreqsUnnorm(v), "state 5 was given frequency 0");
    EXPECT_XLIKELIHOOD(m.setStateFreqUnnorm(60, 0.0), "state 60 was given frequency 0");
    EXPECT_XLIKELIHOOD(m.setStateFreqUnnorm(61, 1.0), "must be less than 61");
    // The weights now sum to 60 + 4 = 64, so state 5 gets 4/64 = 0.0625 and the others 1/64 each.
    v[5] = 4.0;
    m.setStateFreqsUnnorm(v);
    qmtest::expectReversibleStochastic(m.getPMatrix(0.4), m.getStateFreqs(), 1e-15);
    m.setStateFreqUnnorm(5, 1.0);
    m.setAllFreqsEqual();
    Codon fresh;
    // Exact equality: once the frequencies are equal again, nothing of the earlier settings may
    // linger in the matrix.
    EXPECT_EQ(m.getPMatrix(0.4), fresh.getPMatrix(0.4));
}

TEST(Codon, KappaAndOmegaSetters)
{
    Codon m;
    // Both setters share one signature, so a member pointer runs the same checks on each.
    for (auto set : {&Codon::setKappa, &Codon::setOmega}) {
        for (double bad : {0.0, -1.0}) {
            const unsigned stamp = m.getTimeStamp();
            try {
                (m.*set)(bad);
                ADD_FAILURE() << "no throw for " << bad;
            } catch (const XLikelihood& e) {
                // Zero and negative values give exactly this general text, while infinity and NaN
                // below give one that states the rule.
                EXPECT_STREQ(e.what(), "likelihood module");
            }
            EXPECT_EQ(m.getTimeStamp(), stamp + 1);
        }
        EXPECT_XLIKELIHOOD((m.*set)(std::numeric_limits<double>::infinity()), "positive and finite");
        EXPECT_XLIKELIHOOD((m.*set)(std::numeric_limits<double>::quiet_NaN()), "positive and finite");
    }
    EXPECT_EQ(m.getKappa(), 1.0);
    EXPECT_EQ(m.getOmega(), 1.0);
    m.fixKappa();
    m.fixOmega();
    EXPECT_TRUE(m.kappaFixed() && m.omegaFixed());
    m.freeKappa();
    m.freeOmega();
    EXPECT_FALSE(m.kappaFixed() || m.omegaFixed());
}

TEST(Codon, NamesValuesAndRoundTrip)
{
    auto m = boost::make_shared<Codon>();
    m->setKappa(3.0);
    m->setOmega(0.25);
    m->setNucleotideFreqs(0.2, 0.3, 0.35, 0.15);
    PartitionModel pm;
    pm.addModel(m);
    const auto names = pm.getFreeParameterNames();
    // Kappa, omega and 60 frequencies. The frequencies sum to 1, so that of AAA follows from the
    // others; it appears only in the full list of 63.
    ASSERT_EQ(names.size(), 62u);
    EXPECT_EQ(names[0], "1_kappa");
    EXPECT_EQ(names[1], "1_omega");
    EXPECT_EQ(names[2], "1_freqAAC");
    EXPECT_EQ(names[61], "1_freqTTT");
    EXPECT_EQ(pm.getAllParameterNames().size(), 63u);
    EXPECT_EQ(pm.getAllParameterNames()[2], "1_freqAAA");
    const std::vector<double> x = pm.getTransformedParameters();
    ASSERT_EQ(x.size(), 62u);
    EXPECT_NEAR(x[0], std::log(3.0), 1e-15);
    const auto freqs = m->getStateFreqs();
    const auto p = m->getPMatrix(0.25);
    // Every value is overwritten first, so the checks below pass only if
    // setTransformedParameters() restores kappa, omega and all frequencies from x. The tree
    // pointer is empty because none of these parameters needs a tree.
    m->setKappa(1.0);
    m->setOmega(1.0);
    m->setAllFreqsEqual();
    pm.setTransformedParameters(x, boost::shared_ptr<Tree>());
    EXPECT_NEAR(m->getKappa(), 3.0, 1e-14);
    EXPECT_NEAR(m->getOmega(), 0.25, 1e-15);
    for (unsigned i = 0; i < 61; ++i)
        EXPECT_NEAR(m->getStateFreqs()[i], freqs[i], 1e-15);
    const auto q = m->getPMatrix(0.25);
    for (unsigned k = 0; k < q.size(); ++k)
        EXPECT_NEAR(q[k], p[k], 1e-13);
    // False means the name was not taken as a settable parameter: freqAAA is the reference
    // frequency, and rAG is no parameter of this model.
    EXPECT_FALSE(m->setParamValueFromTransformed("freqAAA", 0.0, boost::shared_ptr<Tree>()));
    EXPECT_FALSE(m->setParamValueFromTransformed("rAG", 0.0, boost::shared_ptr<Tree>()));
}

TEST(Codon, LogJacobianMatchesNumericalJacobian)
{
    auto m = boost::make_shared<Codon>();
    m->setKappa(2.2);
    m->setOmega(0.6);
    // Unequal frequencies and a gamma shape keep the comparison from resting on a symmetric
    // special case.
    m->setNucleotideFreqs(0.22, 0.28, 0.3, 0.2);
    m->setNGammaRates(4);
    m->setShape(1.5);
    const double analytic = m->calcLogDetJacobian();
    EXPECT_NEAR(qmtest::numericalLogDetJacobian(m), analytic, 1e-6);
}

TEST(Codon, HeaderLinesUpWithReport)
{
    Codon m;
    m.setPinvarModel();
    const std::string h = m.paramHeader();
    EXPECT_EQ(h.substr(0, 24), "\t1_kappa\t1_omega\t1_freqA");
    EXPECT_NE(h.find("\t1_freqTTT\t1_pinvar"), std::string::npos);
    // Kappa, omega, 61 frequencies and pinvar make 64 columns. The report must have as many, or
    // its values would stand under the wrong names.
    EXPECT_EQ(qmtest::columns(h), 64u);
    EXPECT_EQ(qmtest::columns(h), qmtest::columns(m.paramReport(4, true)));
}

TEST(Codon, CopiesAreIndependent)
{
    Codon a;
    a.setKappa(5.0);
    // The matrix is computed before the copy is made, so anything the model has stored by then is
    // copied too. Changing omega in a must then leave b's result exactly as it was.
    const auto p = a.getPMatrix(0.3);
    Codon b(a);
    a.setOmega(0.01);
    EXPECT_EQ(b.getPMatrix(0.3), p);
    EXPECT_NE(a.getPMatrix(0.3), p);
}
