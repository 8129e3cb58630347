// Partition model: subsets, relative rates, parameter names routed to their subset.
#include "model_test_util.hpp"

#include "models/Binary.hpp"
#include "models/HKY.hpp"
#include "models/JC.hpp"
#include "models/PartitionModel.hpp"
#include "probdist/GammaDistribution.hpp"

using namespace velmora;

namespace {

// The setters need a tree argument, but the parameters set here must not depend on one. An empty
// pointer makes a use of it show up.
const boost::shared_ptr<Tree> kNoTree;

// Two subsets of 30 and 10 sites.
struct TwoSubsets {
    // The fixture keeps its own pointers to the models, so a test can change a model after adding
    // it and watch the partition model follow.
    TwoSubsets() : hky(new HKY), jc(new JC)
    {
        pm.addModel(hky);
        pm.addModel(jc);
        // The site counts give shares of 0.75 and 0.25, the weights used for the mean relative
        // rate in the tests below.
        pm.setNumSitesVect({30, 10});
    }
    boost::shared_ptr<HKY> hky;
    boost::shared_ptr<JC> jc;
    PartitionModel pm;
};

} // namespace

TEST(PartitionModel, EmptyAndSingleSubset)
{
    PartitionModel pm;
    EXPECT_TRUE(pm.getFreeParameterNames().empty());
    EXPECT_TRUE(pm.getAllParameterNames().empty());
    EXPECT_TRUE(pm.getTransformedParameters().empty());
    EXPECT_EQ(pm.getNumFreeParameters(), 0u);
    EXPECT_EQ(pm.getLogDetJacobian(), 0.0);
    // With no subsets there are no free parameters, and the empty vector is the right length.
    pm.setTransformedParameters({}, kNoTree);

    boost::shared_ptr<HKY> m(new HKY);
    m.get()->setNucleotideFreqs(0.1, 0.2, 0.3, 0.4);
    pm.addModel(m);
    EXPECT_EQ(pm.getFreeParameterNames(), (std::vector<std::string>{"1_kappa", "1_freqC", "1_freqG", "1_freqT"}));
    EXPECT_EQ(pm.getAllParameterNames().size(), 5u);
    EXPECT_EQ(pm.getNumFreeParameters(), m->getNumFreeParameters());
    EXPECT_DOUBLE_EQ(pm.getLogDetJacobian(), m->calcLogDetJacobian());
    std::vector<double> x;
    m->appendTransformedParameters(x);
    EXPECT_EQ(pm.getTransformedParameters(), x);
    // One subset needs no subset proportions.
    x[0] = std::log(5.0);
    // No site counts were set for this partition model, so the call must not ask for them.
    pm.setTransformedParameters(x, kNoTree);
    EXPECT_DOUBLE_EQ(m->getKappa(), 5.0);
}

TEST(PartitionModel, RelativeRatesKeepASiteWeightedMeanOfOne)
{
    TwoSubsets f;
    // The weighted mean of the given rates is 0.75 * 2 + 0.25 * 1 = 1.75, and both are divided by
    // it.
    f.pm.setSubsetRelRatesVect({2.0, 1.0});
    EXPECT_DOUBLE_EQ(f.pm.getSubsetRelRate(0), 2.0 / 1.75);
    EXPECT_DOUBLE_EQ(f.pm.getSubsetRelRate(1), 1.0 / 1.75);
    EXPECT_DOUBLE_EQ(0.75 * f.pm.getSubsetRelRate(0) + 0.25 * f.pm.getSubsetRelRate(1), 1.0);
    std::vector<double> y = f.pm.getTransformedParameters();
    // The free value is the log of the second rate over the first, which the scaling does not
    // change.
    EXPECT_DOUBLE_EQ(y[0], std::log(0.5));
    f.pm.setSubsetRelRatesVect({1.0, 1.0});
    EXPECT_EQ(f.pm.getSubsetRelRatesVect(), (std::vector<double>{1.0, 1.0}));
    // The ratio 0.5 is scaled again: the mean of 1 and 0.5 is 0.875, and 1/0.875 equals 2/1.75.
    f.pm.setTransformedParameters(y, kNoTree);
    EXPECT_NEAR(f.pm.getSubsetRelRate(0), 2.0 / 1.75, 1e-15);
    EXPECT_NEAR(f.pm.getSubsetRelRate(1), 1.0 / 1.75, 1e-15);
    EXPECT_EQ(f.pm.getUntransformedParameters()[1], f.pm.getSubsetRelRate(1));
}

TEST(PartitionModel, NamesAreRoutedToTheirSubset)
{
    TwoSubsets f;
    // The change comes after addModel. The shape of subset 2 must still appear among the names,
    // since the list depends on the model's present state.
    f.jc->setNGammaRates(4);
    // Subset rates come first, then the models' parameters in subset order, with subset numbers in
    // the prefixes counted from 1. The first subset's rate is not free because the weighted mean
    // fixes it.
    const std::vector<std::string> names = f.pm.getFreeParameterNames();
    EXPECT_EQ(names, (std::vector<std::string>{"2_subset_rate", "1_kappa", "1_freqC", "1_freqG", "1_freqT",
                                               "2_gamma_shape"}));
    EXPECT_EQ(f.pm.getAllParameterNames(),
              (std::vector<std::string>{"1_subset_rate", "2_subset_rate", "1_kappa", "1_freqA", "1_freqC", "1_freqG",
                                        "1_freqT", "2_gamma_shape"}));
    EXPECT_EQ(f.pm.getNumFreeParameters(), names.size());
    EXPECT_EQ(f.pm.getUntransformedParameters().size(), f.pm.getAllParameterNames().size());
    std::vector<double> y = f.pm.getTransformedParameters();
    // Values are matched to names by position, so y[i] belongs to names[i] in the assignments
    // below.
    ASSERT_EQ(y.size(), names.size());
    y[0] = std::log(3.0);   // second subset three times as fast as the first
    y[1] = std::log(6.0);   // kappa of subset 1
    y[5] = std::log(0.25);  // shape of subset 2
    f.pm.setTransformedParameters(y, kNoTree);
    EXPECT_DOUBLE_EQ(f.hky->getKappa(), 6.0);
    EXPECT_DOUBLE_EQ(f.jc->getShape(), 0.25);
    EXPECT_EQ(f.jc->getNumFreeParameters(), 1u);
    // A ratio of 3 gives the raw mean 0.75 * 1 + 0.25 * 3 = 1.5, so the rates become 2/3 and 2.
    const double r0 = f.pm.getSubsetRelRate(0), r1 = f.pm.getSubsetRelRate(1);
    EXPECT_DOUBLE_EQ(r1 / r0, 3.0);
    EXPECT_DOUBLE_EQ(0.75 * r0 + 0.25 * r1, 1.0);
}

TEST(PartitionModel, SubsetSizesFollowTheModels)
{
    TwoSubsets f;
    EXPECT_EQ(f.pm.getNumRatesVect(), (std::vector<unsigned>{1, 1}));
    f.jc->setNGammaRates(4);
    EXPECT_EQ(f.pm.getNumRatesVect(), (std::vector<unsigned>{1, 4}));
    EXPECT_EQ(f.pm.getNumStatesVect(), (std::vector<unsigned>{4, 4}));
    boost::shared_ptr<Binary> b(new Binary);
    f.pm.addModel(b);
    EXPECT_EQ(f.pm.getNumStatesVect(), (std::vector<unsigned>{4, 4, 2}));
    // Adding a model after the data leaves the counts and the shares alone.
    EXPECT_EQ(f.pm.getNumSitesVect(), (std::vector<unsigned>{30, 10}));
    EXPECT_EQ(f.pm.getSubsetProportions()->getSubsetProportions(), (std::vector<double>{0.75, 0.25}));
    // A subset added later starts with relative rate 1, while the site counts still describe two
    // subsets.
    EXPECT_EQ(f.pm.getSubsetRelRatesVect(), (std::vector<double>{1.0, 1.0, 1.0}));
    EXPECT_EQ(f.pm.getNumPatternsVect(), (std::vector<unsigned>{0, 0, 0}));
    // The whole list is replaced, so the state and category counts shrink with it and follow the
    // new order.
    f.pm.setModelsVect({b, f.hky});
    EXPECT_EQ(f.pm.getNumStatesVect(), (std::vector<unsigned>{2, 4}));
    EXPECT_EQ(f.pm.getNumRatesVect(), (std::vector<unsigned>{1, 1}));
    EXPECT_EQ(f.pm.getModel(1).get(), f.hky.get());
    f.pm.setNumPatternsVect({0xFFFFFFFFu, 2});
    // The total is unsigned, so 0xFFFFFFFF + 2 wraps round to 1.
    EXPECT_EQ(f.pm.getTotalNumPatterns(), 1u);
    // Replacing the models did not touch the site counts 30 and 10.
    EXPECT_EQ(f.pm.getTotalNumSites(), 40u);
}

TEST(PartitionModel, BadIndicesAndLengthsAreRefused)
{
    TwoSubsets f;
    EXPECT_XLIKELIHOOD(f.pm.getModel(2), "less than the number of subsets (2), but 2 was supplied");
    EXPECT_XLIKELIHOOD(f.pm.getSubsetRelRate(7), "7 was supplied");
    EXPECT_XLIKELIHOOD(f.pm.setSubsetRelRatesVect({1.0}), "needs 2 relative rates");
    EXPECT_XLIKELIHOOD(f.pm.setSubsetRelRatesVect({1.0, -2.0}), "positive and finite");
    EXPECT_XLIKELIHOOD(f.pm.setSubsetRelRatesVect({1.0, 0.0}), "positive and finite");
    EXPECT_XLIKELIHOOD(f.pm.addModel(ModelShPtr()), "needs a model");
    EXPECT_XLIKELIHOOD(f.pm.setModelsVect({f.hky, ModelShPtr()}), "subset 1 has none");
    // One subset rate, kappa and three frequency ratios make 5.
    EXPECT_XLIKELIHOOD(f.pm.setTransformedParameters({0.0, 0.0}, kNoTree), "needs 5 values");
    EXPECT_EQ(f.pm.getSubsetRelRatesVect(), (std::vector<double>{1.0, 1.0}));
    // One count for two subsets leaves the second without a weight, so rates other than the
    // present ones cannot be normalised.
    f.pm.setNumSitesVect({30});
    EXPECT_XLIKELIHOOD(f.pm.setSubsetRelRatesVect({1.0, 2.0}), "number of sites of each of the 2 subsets");
    EXPECT_XLIKELIHOOD(f.pm.setTransformedParameters(std::vector<double>(5, 0.0), kNoTree), "share of sites");
    // With no sites at all the shares would be 0/0.
    f.pm.setNumSitesVect({0, 0});
    EXPECT_XLIKELIHOOD(f.pm.setSubsetRelRatesVect({1.0, 2.0}), "at least one site");
    EXPECT_XLIKELIHOOD(f.pm.setTransformedParameters(std::vector<double>(5, 0.0), kNoTree), "share of sites");
    EXPECT_EQ(f.pm.getSubsetRelRatesVect(), (std::vector<double>{1.0, 1.0}));
}

TEST(PartitionModel, RejectedValuesLeaveTheRatesAlone)
{
    TwoSubsets f;
    std::vector<double> y = f.pm.getTransformedParameters();
    y[0] = 1000.0; // exp overflows
    EXPECT_XLIKELIHOOD(f.pm.setTransformedParameters(y, kNoTree), "relative rate");
    y[0] = std::log(2.0);
    // The subset rate in y[0] is acceptable this time, but exp(-1000) is 0 and kappa is refused.
    // The rates expected below show that the new subset rate must not be kept when a model value
    // fails.
    y[1] = -1000.0; // kappa 0
    EXPECT_XLIKELIHOOD(f.pm.setTransformedParameters(y, kNoTree), "likelihood module");
    EXPECT_EQ(f.pm.getSubsetRelRatesVect(), (std::vector<double>{1.0, 1.0}));
    // A hyperparameter is set only through its MCMC parameter; before one exists its
    // value is passed over and the other values still arrive.
    f.jc->setEdgeLenHyperPrior(ProbDistShPtr(new GammaDistribution(1.0, 1.0)));
    y = f.pm.getTransformedParameters();
    // The hyperprior adds a free parameter at the end of the list, so y.back() is its value.
    ASSERT_EQ(f.pm.getFreeParameterNames().back(), "2_edgelen_hyper");
    y[1] = std::log(3.0);
    y.back() = std::log(0.7);
    f.pm.setTransformedParameters(y, kNoTree);
    EXPECT_DOUBLE_EQ(f.hky->getKappa(), 3.0);
    // The hyperparameter keeps its value of 0.1 although 0.7 was passed, while kappa from the same
    // vector did arrive.
    EXPECT_EQ(f.jc->getExternalEdgelenHyperparam(), 0.1);
}

TEST(PartitionModel, LogJacobianMatchesNumericalJacobian)
{
    // Three subsets; the free parameters map to the subset rates 2..n (the first
    // follows from the weighted mean) and the models' free natural values.
    PartitionModel pm;
    boost::shared_ptr<HKY> hky(new HKY);
    hky->setKappa(2.5);
    hky->setNucleotideFreqs(0.2, 0.3, 0.1, 0.4);
    boost::shared_ptr<JC> jc(new JC);
    jc->setNGammaRates(4);
    jc->setShape(1.7);
    boost::shared_ptr<Binary> bin(new Binary);
    bin->setPinvarModel();
    bin->setPinvar(0.2);
    pm.addModel(hky);
    pm.addModel(jc);
    pm.addModel(bin);
    pm.setNumSitesVect({30, 10, 20});
    pm.setSubsetRelRatesVect({0.5, 2.0, 1.5});
    const std::vector<std::string> fn = pm.getFreeParameterNames(), an = pm.getAllParameterNames();
    // This sets the free values and returns the matching natural values in the order of fn.
    // getUntransformedParameters also lists the reference members, such as the first subset rate,
    // so they are picked out by name. The call leaves pm at y.
    auto naturalsAt = [&](const std::vector<double>& y) {
        pm.setTransformedParameters(y, kNoTree);
        const std::vector<double> nat = pm.getUntransformedParameters();
        std::vector<double> out;
        for (const std::string& n : fn)
            for (std::size_t k = 0; k < an.size(); ++k)
                if (an[k] == n)
                    out.push_back(nat[k]);
        return out;
    };
    const std::vector<double> y0 = pm.getTransformedParameters();
    const unsigned n = static_cast<unsigned>(y0.size());
    ASSERT_EQ(n, pm.getNumFreeParameters());
    // This has to be read before the loop, because naturalsAt moves the parameters on which the
    // log-determinant depends.
    const double analytic = pm.getLogDetJacobian();
    std::vector<double> jac(n * n);
    const double h = 1e-5;
    // Column j holds the central differences for free parameter j. One step up and one down cancel
    // the first-order error, leaving an error of order h squared.
    for (unsigned j = 0; j < n; ++j) {
        std::vector<double> yp(y0), ym(y0);
        yp[j] += h;
        ym[j] -= h;
        const std::vector<double> fp = naturalsAt(yp), fm = naturalsAt(ym);
        ASSERT_EQ(fp.size(), n);
        for (unsigned i = 0; i < n; ++i)
            jac[i * n + j] = (fp[i] - fm[i]) / (2 * h);
    }
    // The subset-rate part differs from the exact log-determinant by the constant
    // ln p0 (p0 the first subset's share), which no sampler or optimiser sees.
    EXPECT_NEAR(modeltest::logAbsDet(jac, n), analytic + std::log(0.5), 1e-7);
    // The last step of the loop left pm slightly off, so the starting point is set again before
    // the ratio 2.0 / 0.5 = 4 is checked.
    naturalsAt(y0);
    EXPECT_NEAR(pm.getSubsetRelRate(1), 4 * pm.getSubsetRelRate(0), 1e-12);
}
