// Parameter names, natural and unconstrained values, log Jacobians, headers and reports.
#include "model_test_util.hpp"

#include "models/Binary.hpp"
#include "models/HKY.hpp"
#include "models/Irreversible.hpp"
#include "models/JC.hpp"
#include "probdist/GammaDistribution.hpp"

#include <functional>
#include <memory>

using namespace velmora;

namespace {

std::vector<std::string> freeNames(const Model& m, const std::string& prefix = "")
{
    std::vector<std::string> v;
    m.appendFreeParameterNames(v, prefix);
    return v;
}

std::vector<std::string> allNames(const Model& m, const std::string& prefix = "")
{
    std::vector<std::string> v;
    m.appendAllParameterNames(v, prefix);
    return v;
}

std::vector<double> transformed(const Model& m)
{
    std::vector<double> v;
    m.appendTransformedParameters(v);
    return v;
}

std::vector<double> natural(const Model& m)
{
    std::vector<double> v;
    m.appendUntransformedParameters(v);
    return v;
}

// The free parameters' natural values after setting every free parameter from x.
std::vector<double> freeNaturalsAt(Model& m, const std::vector<double>& x)
{
    const std::vector<std::string> fn = freeNames(m), an = allNames(m);
    // x must follow the order of the free names. Every parameter is set on each call, so nothing
    // from an earlier point lingers, and frequencies that take effect only as a set are complete
    // by the end.
    for (std::size_t i = 0; i < fn.size(); ++i)
        EXPECT_TRUE(m.setParamValueFromTransformed(fn[i], x[i], boost::shared_ptr<Tree>())) << fn[i];
    const std::vector<double> nat = natural(m);
    std::vector<double> out;
    // The natural values run parallel to all names, which include dependent ones such as freqA.
    // Picking by free name drops those, so that the Jacobian is square.
    for (const std::string& n : fn)
        for (std::size_t k = 0; k < an.size(); ++k)
            if (an[k] == n)
                out.push_back(nat[k]);
    return out;
}

// Builds the Jacobian by central differences, with natural values as rows and transformed ones as
// columns, and compares its log determinant with the model's own. The model is moved while this
// runs and set back to its starting point before the last check.
void expectJacobianMatchesNumerical(Model& m)
{
    const std::vector<double> x0 = transformed(m);
    const unsigned n = static_cast<unsigned>(x0.size());
    ASSERT_EQ(n, m.getNumFreeParameters());
    // Taken before any parameter is moved, because the result depends on the current values.
    const double analytic = m.calcLogDetJacobian();
    std::vector<double> jac(n * n);
    // The error of a central difference shrinks with h squared, here about 1e-10, well inside the
    // 1e-7 allowed below. A much smaller step would lose digits in the subtraction.
    const double h = 1e-5;
    for (unsigned j = 0; j < n; ++j) {
        std::vector<double> xp(x0), xm(x0);
        xp[j] += h;
        xm[j] -= h;
        const std::vector<double> fp = freeNaturalsAt(m, xp), fm = freeNaturalsAt(m, xm);
        ASSERT_EQ(fp.size(), n);
        for (unsigned i = 0; i < n; ++i)
            jac[i * n + j] = (fp[i] - fm[i]) / (2 * h);
    }
    // Without this the model would stay at the last shifted point and the round trip below would
    // fail.
    freeNaturalsAt(m, x0);
    EXPECT_NEAR(modeltest::logAbsDet(jac, n), analytic, 1e-7);
    // Back at x0, the model reports x0 again.
    const std::vector<double> x1 = transformed(m);
    for (unsigned i = 0; i < n; ++i)
        EXPECT_NEAR(x1[i], x0[i], 1e-12);
}

// Counting tabs works for both kinds of line, because each column brings exactly one tab, before
// it in a header and after it in a report.
std::size_t columns(const std::string& s)
{
    std::size_t n = 0;
    for (char c : s)
        n += c == '\t';
    return n; // a header is "\tname..." and a report "value\t..."
}

} // namespace

TEST(Transforms, PlainModelsHaveNoOrFourFreeParameters)
{
    JC j;
    HKY h;
    EXPECT_EQ(j.getNumFreeParameters(), 0u);
    EXPECT_TRUE(freeNames(j).empty() && allNames(j).empty() && transformed(j).empty() && natural(j).empty());
    EXPECT_EQ(j.calcLogDetJacobian(), 0.0);
    EXPECT_EQ(h.getNumFreeParameters(), 4u);
    EXPECT_EQ(freeNames(h, "1_"), (std::vector<std::string>{"1_kappa", "1_freqC", "1_freqG", "1_freqT"}));
    EXPECT_EQ(allNames(h, "1_"), (std::vector<std::string>{"1_kappa", "1_freqA", "1_freqC", "1_freqG", "1_freqT"}));
    // The four frequencies sum to 1, so only three are free; freqA follows from the others and
    // makes the one extra natural value.
    EXPECT_EQ(natural(h).size(), transformed(h).size() + 1);
}

TEST(Transforms, BaseParametersInTheirOrder)
{
    JC m;
    m.setEdgeLenHyperPrior(ProbDistShPtr(new GammaDistribution(1.0, 1.0)));
    EXPECT_EQ(freeNames(m, "1_"), std::vector<std::string>{"1_edgelen_hyper"});
    // Separating the priors replaces the single edge length hyperparameter by an external and an
    // internal one, in that order.
    m.separateInternalExternalEdgeLenPriors(true);
    m.setPinvarModel();
    m.setPinvar(0.25);
    m.setNGammaRates(4);
    m.setShape(2.0);
    EXPECT_EQ(freeNames(m, "1_"),
              (std::vector<std::string>{"1_external_hyper", "1_internal_hyper", "1_pinvar", "1_gamma_shape"}));
    // None of these parameters is determined by the others, so here the full list and the free
    // list are the same.
    EXPECT_EQ(allNames(m, "1_"), freeNames(m, "1_"));
    EXPECT_EQ(m.getNumFreeParameters(), 4u);
    const std::vector<double> x = transformed(m);
    ASSERT_EQ(x.size(), 4u);
    EXPECT_DOUBLE_EQ(x[0], std::log(0.1));
    EXPECT_DOUBLE_EQ(x[1], std::log(0.1));
    // The proportion of invariable sites is transformed as log(p / (1 - p)): 0.25 / 0.75 gives
    // 1/3. The other three are plain logarithms.
    EXPECT_DOUBLE_EQ(x[2], std::log(1.0 / 3.0));
    EXPECT_DOUBLE_EQ(x[3], std::log(2.0));
    EXPECT_EQ(natural(m), (std::vector<double>{0.1, 0.1, 0.25, 2.0}));
    // A log-transformed value v contributes log(v), and the proportion contributes log(p) + log(1
    // - p). The two hyperparameters of 0.1 give the first term, and the whole sum is about -5.586.
    EXPECT_DOUBLE_EQ(m.calcLogDetJacobian(), 2 * std::log(0.1) + std::log(0.25) + std::log(0.75) + std::log(2.0));
    // Hyperparameters are set through their MCMC parameters, which do not exist yet.
    EXPECT_FALSE(m.setParamValueFromTransformed("external_hyper", 0.0, boost::shared_ptr<Tree>()));
}

TEST(Transforms, PinvarAndShapeRoundTrip)
{
    JC m;
    m.setPinvarModel();
    m.setPinvar(0.25);
    const unsigned stamp = m.getTimeStamp();
    EXPECT_TRUE(m.setParamValueFromTransformed("pinvar", std::log(1.0 / 3.0), boost::shared_ptr<Tree>()));
    EXPECT_DOUBLE_EQ(m.getPinvar(), 0.25);
    // The stamp moves by one although the value set equals the old one.
    EXPECT_EQ(m.getTimeStamp(), stamp + 1);
    EXPECT_DOUBLE_EQ(m.calcLogDetJacobian(), std::log(0.25) + std::log(0.75));
    // With no gamma rates chosen the shape is not a parameter of the model. The name is turned
    // down by returning false, without an error, and neither the shape nor the stamp changes.
    EXPECT_FALSE(m.setParamValueFromTransformed("gamma_shape", 0.0, boost::shared_ptr<Tree>()));
    EXPECT_EQ(m.getShape(), 0.5);
    EXPECT_EQ(m.getTimeStamp(), stamp + 1);
    EXPECT_FALSE(m.setParamValueFromTransformed("kappa", 0.0, boost::shared_ptr<Tree>()));
    m.setNGammaRates(4);
    EXPECT_TRUE(m.setParamValueFromTransformed("gamma_shape", std::log(3.0), boost::shared_ptr<Tree>()));
    EXPECT_DOUBLE_EQ(m.getShape(), 3.0);
}

TEST(Transforms, ValuesThatOverflowAreRefused)
{
    HKY m;
    m.setPinvarModel();
    m.setNGammaRates(4);
    const boost::shared_ptr<Tree> none;
    // e^800 is beyond the range of a double, so the back-transformation would have to divide
    // infinities.
    EXPECT_XLIKELIHOOD(m.setParamValueFromTransformed("pinvar", 800.0, none), "invariable sites");
    // Nothing overflows here, but e^40 / (1 + e^40) rounds to exactly 1, which is refused as well.
    EXPECT_XLIKELIHOOD(m.setParamValueFromTransformed("pinvar", 40.0, none), "invariable sites");
    // e^-1000 underflows to zero and e^1000 overflows, so the shape is refused at both ends.
    EXPECT_XLIKELIHOOD(m.setParamValueFromTransformed("gamma_shape", -1000.0, none), "gamma shape");
    EXPECT_XLIKELIHOOD(m.setParamValueFromTransformed("gamma_shape", 1000.0, none), "gamma shape");
    EXPECT_XLIKELIHOOD(m.setParamValueFromTransformed("kappa", -1000.0, none), "likelihood module");
    // A single frequency ratio is checked when it arrives, without waiting for the rest of the
    // set.
    EXPECT_XLIKELIHOOD(m.setParamValueFromTransformed("freqC", 1000.0, none), "ratio");
    // A refused value leaves no trace: all parameters still have the values of a new model.
    EXPECT_EQ(m.getPinvar(), 0.0);
    EXPECT_EQ(m.getShape(), 0.5);
    EXPECT_EQ(m.getKappa(), 1.0);
    EXPECT_EQ(m.getStateFreqs(), std::vector<double>(4, 0.25));
}

TEST(Transforms, HKYFrequenciesArriveAsOneSet)
{
    HKY m;
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4);
    const std::vector<double> x = transformed(m);
    ASSERT_EQ(x.size(), 4u);
    // Each frequency is expressed as the log of its ratio to freqA, so 0.2 / 0.1 gives log(2).
    EXPECT_DOUBLE_EQ(x[1], std::log(2.0));
    EXPECT_DOUBLE_EQ(x[2], std::log(3.0));
    EXPECT_DOUBLE_EQ(x[3], std::log(4.0));
    // Starting again from equal frequencies makes sure that the values checked below come from the
    // transformed ones.
    m.setAllFreqsEqual();
    const boost::shared_ptr<Tree> none;
    EXPECT_TRUE(m.setParamValueFromTransformed("freqC", x[1], none));
    EXPECT_TRUE(m.setParamValueFromTransformed("freqG", x[2], none));
    // C and G are only held back so far; applying them one at a time would pass through
    // frequencies that belong to neither set.
    EXPECT_EQ(m.getStateFreqs(), std::vector<double>(4, 0.25));
    // The last ratio completes the set: 1, 2, 3 and 4 are divided by their sum 10 and give 0.1 to
    // 0.4.
    EXPECT_TRUE(m.setParamValueFromTransformed("freqT", x[3], none));
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_NEAR(m.getStateFreqs()[i], 0.1 * (i + 1), 1e-15);
    EXPECT_FALSE(m.setParamValueFromTransformed("freqA", 0.0, none));
}

TEST(Transforms, LogJacobianMatchesNumericalJacobian)
{
    {
        SCOPED_TRACE("HKY with invariable sites and gamma");
        HKY m;
        m.setKappa(3.5);
        m.setNucleotideFreqs(0.15, 0.35, 0.2, 0.3);
        m.setPinvarModel();
        m.setPinvar(0.3);
        m.setNGammaRates(4);
        m.setShape(0.7);
        // Six free parameters are tested together: kappa, three frequencies, the invariable
        // proportion and the shape.
        expectJacobianMatchesNumerical(m);
    }
    {
        SCOPED_TRACE("HKY alone, skewed frequencies");
        HKY m;
        m.setKappa(0.4);
        // The frequency part of the determinant is the product of all four frequencies, here
        // 0.000525, including the freqA that is not free itself.
        m.setNucleotideFreqs(0.7, 0.05, 0.15, 0.1);
        expectJacobianMatchesNumerical(m);
    }
    {
        SCOPED_TRACE("two-state model with invariable sites");
        Binary m;
        m.setPinvarModel();
        m.setPinvar(0.6);
        m.setNGammaRates(2);
        expectJacobianMatchesNumerical(m);
    }
}

TEST(Transforms, HeadersLineUpWithReports)
{
    const ProbDistShPtr hyper(new GammaDistribution(1.0, 1.0));
    std::vector<std::function<std::unique_ptr<Model>()>> makers = {
        [] { return std::unique_ptr<Model>(new JC); }, [] { return std::unique_ptr<Model>(new HKY); },
        [] { return std::unique_ptr<Model>(new Binary); }, [] { return std::unique_ptr<Model>(new Irreversible); }};
    for (auto& make : makers) {
        // Each bit of config switches on one option, so 16 values cover every combination; 5, for
        // example, means invariable sites plus a hyperprior. Values from 8 to 11 separate the
        // priors without any hyperprior being set.
        for (unsigned config = 0; config < 16; ++config) {
            std::unique_ptr<Model> m = make();
            if (config & 1)
                m->setPinvarModel();
            if (config & 2)
                m->setNGammaRates(4);
            if (config & 4)
                m->setEdgeLenHyperPrior(hyper);
            if (config & 8)
                m->separateInternalExternalEdgeLenPriors(true);
            for (bool hyp : {true, false}) {
                SCOPED_TRACE(testing::Message() << m->getModelName() << " config " << config << " hyper " << hyp);
                const std::string h = m->paramHeader(hyp), r = m->paramReport(4, hyp);
                EXPECT_EQ(columns(h), columns(r)) << "header [" << h << "] report [" << r << "]";
                // A model without parameters may give two empty strings, so the position of the
                // tab is checked only when there is text.
                EXPECT_TRUE(h.empty() || h[0] == '\t');
                EXPECT_TRUE(r.empty() || r.back() == '\t');
            }
        }
    }
}

TEST(Transforms, HeaderAndReportText)
{
    HKY m;
    m.setKappa(2.0);
    m.setPinvarModel();
    m.setPinvar(0.125);
    m.setNGammaRates(4);
    m.setEdgeLenHyperPrior(ProbDistShPtr(new GammaDistribution(1.0, 1.0)));
    EXPECT_EQ(m.paramHeader(), "\t1_kappa\t1_freqA\t1_freqC\t1_freqG\t1_freqT\tedgelen_hyper\t1_pinvar\t1_gamma_shape");
    EXPECT_EQ(m.paramReport(3, true), "2.000\t0.250\t0.250\t0.250\t0.250\t0.100\t0.125\t0.500\t");
    // Without hyperparameters the 0.1 column is gone and seven values remain. At no decimals 0.5
    // prints as 0, because the tie goes to the even digit.
    EXPECT_EQ(m.paramReport(0, false), "2\t0\t0\t0\t0\t0\t0\t");
    // This precision does not fit a signed 32-bit int, so it must be refused before it reaches the
    // formatting.
    EXPECT_XLIKELIHOOD(m.paramReport(4000000000u, true), "precision");
    Binary b;
    b.setKappa(3.0);
    EXPECT_EQ(b.paramHeader(), "\t1_scaling_factor\t1_kappa\t1_freq0\t1_freq1");
    // Setting kappa to 3 also sets the frequencies, 1 / (1 + 3) and 3 / (1 + 3).
    EXPECT_EQ(b.paramReport(2, true), "1.00\t3.00\t0.25\t0.75\t");
}
