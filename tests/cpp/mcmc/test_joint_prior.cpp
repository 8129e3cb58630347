/*
 * Checks that the manager's running log prior equals the sum of its terms as parameters, edge
 * lengths and the topology change. Each test registers distributions under string keys, reports
 * new values through the Modified calls, and compares the total with a closed form; several then
 * call recalcLogJointPrior to confirm that a rebuild gives the same number. Distributions are
 * shared by pointer, so a hyperparameter report that changes a rate inside the manager is visible
 * to the test.
 */
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/TopoProbCalculator.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/Lot.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Closed-form stand-ins, so the manager is tested apart from the library's distributions.
class TestExp : public ProbabilityDistribution {
public:
    explicit TestExp(double r) : rate(r) {}
    bool isDiscrete() const override { return false; }
    std::string getDistName() const override { return "TestExp"; }
    std::string getDistDescription() const override { return "TestExp"; }
    double getMean() const override { return 1.0 / rate; }
    double getVar() const override { return 1.0 / (rate * rate); }
    double getStdDev() const override { return 1.0 / rate; }
    double getCDF(double x) const override { return 1.0 - std::exp(-rate * x); }
    // Inverts getCDF: solving 1 - exp(-rate * x) = u gives x = -ln(1 - u) / rate. It needs the
    // inherited lot to be set.
    double sample() const override { return -std::log(1.0 - lot->uniform()) / rate; }
    // There is no support check: a negative x gives a finite value, not the log of zero.
    double GetLnPDF(double x) const override { return std::log(rate) - rate * x; }
    double getRelativeLnPDF(double x) const override { return -rate * x; }
    // An exponential is fixed by its mean, so only m sets the rate. The variance is kept aside to
    // let a test see what the manager passed in.
    void SetMeanAndVariance(double m, double v) override
    {
        rate = 1.0 / m;
        lastVar = v;
    }
    double rate;
    double lastVar = 0.0;
};

// Only the log density does real work. It takes its dimension from the vector it is given, so any
// length is accepted and an empty one gives 0; the other members return empty or zero
// placeholders.
class TestStdNormalVec : public MultivariateProbabilityDistribution {
public:
    void setLot(Lot*) override {}
    void resetLot() override {}
    bool isDiscrete() const override { return false; }
    std::string getDistName() const override { return "N"; }
    std::string getDistDescription() const override { return "N"; }
    std::vector<double> getMean() const override { return {}; }
    std::vector<double> getVar() const override { return {}; }
    std::vector<double> getStdDev() const override { return {}; }
    std::vector<double> sample() const override { return {}; }
    double approxCDF(const std::vector<double>&, unsigned) const override { return 0.0; }
    double GetLnPDF(const std::vector<double>& x) const override
    {
        double s = 0.0;
        for (double v : x)
            s += -0.5 * v * v - 0.5 * std::log(2.0 * M_PI);
        return s;
    }
    double getRelativeLnPDF(const std::vector<double>& x) const override { return GetLnPDF(x); }
    void SetMeanAndVariance(const std::vector<double>&, const std::vector<double>&) override {}
    std::vector<double> getVarCovarMatrix() override { return {}; }
    unsigned getNParams() const override { return 0; }
};

TreeShPtr makeTree(const std::string& newick)
{
    TreeShPtr t(new Tree());
    t->buildFromString(newick, false);
    return t;
}

double expLnPDF(double rate, double x)
{
    return std::log(rate) - rate * x;
}

} // namespace

TEST(JointPriorManager, TotalFollowsReports)
{
    JointPriorManager j;
    boost::shared_ptr<TestExp> a(new TestExp(2.0));
    boost::shared_ptr<TestStdNormalVec> b(new TestStdNormalVec());
    j.addUnivariateDistribution("a", a, 1.0);
    j.addMultivariateDistribution("b", b, {0.5, -1.0});
    const double lnb = b->GetLnPDF({0.5, -1.0});
    EXPECT_NEAR(j.getLogJointPrior(), expLnPDF(2.0, 1.0) + lnb, 1e-14);
    // A report returns the new density of its own term, here ln 2 - 4, not the new total, which is
    // read separately on the next line.
    EXPECT_NEAR(j.univariateModified("a", 2.0), expLnPDF(2.0, 2.0), 1e-14);
    EXPECT_NEAR(j.getLogJointPrior(), expLnPDF(2.0, 2.0) + lnb, 1e-14);
    // The reported vector may differ in length from the registered one: two values shrink to one,
    // and the term becomes -0.5 ln(2 pi).
    EXPECT_NEAR(j.multivariateModified("b", {0.0}), b->GetLnPDF({0.0}), 1e-14);
    // Rebuilding from the stored values must agree with the total kept up by the reports, which
    // shows that each report also stored its value.
    const double before = j.getLogJointPrior();
    j.recalcLogJointPrior();
    EXPECT_NEAR(j.getLogJointPrior(), before, 1e-14);
    EXPECT_FALSE(j.isTreeLengthPrior());
}

TEST(JointPriorManager, RandomReportsMatchRecomputation)
{
    JointPriorManager j;
    Lot lot(12345);
    std::vector<boost::shared_ptr<TestExp> > d;
    std::vector<double> x;
    for (int i = 0; i < 6; ++i) {
        d.emplace_back(new TestExp(0.5 + i));
        x.push_back(1.0 + i);
        j.addUnivariateDistribution("p" + std::to_string(i), d.back(), x.back());
    }
    // x mirrors the last value reported for each key, starting from the registered ones, so the
    // expected sum holds even for a term that is never picked.
    for (int step = 0; step < 2000; ++step) {
        const unsigned i = lot.sampleUInt(6);
        x[i] = 10.0 * lot.uniform();
        j.univariateModified("p" + std::to_string(i), x[i]);
    }
    double expected = 0.0;
    for (int i = 0; i < 6; ++i)
        expected += expLnPDF(0.5 + i, x[i]);
    EXPECT_NEAR(j.getLogJointPrior(), expected, 1e-10);
    j.recalcLogJointPrior();
    EXPECT_NEAR(j.getLogJointPrior(), expected, 1e-12);
}

// The subroot is an internal node, but its edge leads to the root tip and so belongs with the
// external edges. Counting it as internal would move its length from the rate 3 term to the rate 7
// term and change the sum.
TEST(JointPriorManager, SubrootEdgeIsExternal)
{
    TreeShPtr t = makeTree("(1:0.1,2:0.2,(3:0.3,4:0.4):0.5)");
    boost::shared_ptr<TestExp> ext(new TestExp(3.0));
    boost::shared_ptr<TestExp> in(new TestExp(7.0));
    JointPriorManager j;
    j.addExternalEdgelenDistribution("external_edgelen", ext, t);
    j.addInternalEdgelenDistribution("internal_edgelen", in, t);
    // Four external edges of total 1.0 and one internal edge of 0.5, however the
    // tree hangs from its root tip.
    const double want = 4.0 * std::log(3.0) - 3.0 * 1.0 + std::log(7.0) - 7.0 * 0.5;
    EXPECT_NEAR(j.getLogJointPrior(), want, 1e-12);

    // The common hyperparameter reparameterises both classes.
    boost::shared_ptr<TestExp> hyper(new TestExp(1.0));
    // The hyperparameter is the mean edge length: 0.2 gives rate 1 / 0.2 = 5 and variance 0.2 *
    // 0.2 = 0.04 in both classes. With equal rates the edge terms merge into 5 ln 5 - 5 * 1.5, and
    // the hyperprior adds its own ln 1 - 0.2.
    j.addEdgelenHyperprior("edgelen_hyper", hyper, t, 0.2);
    EXPECT_NEAR(ext->rate, 5.0, 1e-12);
    EXPECT_NEAR(in->rate, 5.0, 1e-12);
    EXPECT_NEAR(ext->lastVar, 0.04, 1e-15);
    EXPECT_NEAR(in->lastVar, 0.04, 1e-15);
    const double want2 = 5.0 * std::log(5.0) - 5.0 * 1.5 + expLnPDF(1.0, 0.2);
    EXPECT_NEAR(j.getLogJointPrior(), want2, 1e-12);

    // Doubling every edge and reporting it through allEdgeLensModified.
    for (TreeNode* nd = t->getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder())
        nd->setEdgeLen(2.0 * nd->getEdgeLen());
    // The total edge length goes from 1.5 to 3.0 while the rates stay at 5, so only the linear
    // part of the sum moves.
    j.allEdgeLensModified(t);
    EXPECT_NEAR(j.getLogJointPrior(), 5.0 * std::log(5.0) - 5.0 * 3.0 + expLnPDF(1.0, 0.2), 1e-12);
    j.recalcLogJointPrior();
    EXPECT_NEAR(j.getLogJointPrior(), 5.0 * std::log(5.0) - 5.0 * 3.0 + expLnPDF(1.0, 0.2), 1e-12);
}

TEST(JointPriorManager, PerEdgeTermsFollowAllEdgeLensModified)
{
    TreeShPtr t = makeTree("(1:0.1,2:0.2,(3:0.3,4:0.4):0.5)");
    JointPriorManager j;
    boost::shared_ptr<TestExp> d(new TestExp(2.0));
    // Starts one past the first preorder node, the root tip, which has no edge of its own; that
    // leaves the five edges.
    for (TreeNode* nd = t->getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder()) {
        const bool in = nd->isInternal() && !nd->isSubroot();
        // The prefix and node number in the key tie a term to its edge. The registered value 1.0
        // is deliberately not the edge's length.
        j.addUnivariateDistribution((in ? "intedge_" : "extedge_") + std::to_string(nd->getNodeNumber()), d, 1.0);
    }
    for (TreeNode* nd = t->getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder())
        nd->setEdgeLen(3.0 * nd->getEdgeLen());
    // The lengths must now come from the tree: tripled, they total 4.5, giving 5 ln 2 - 9. Had the
    // registered values stayed, the result would be 5 ln 2 - 10.
    j.allEdgeLensModified(t);
    EXPECT_NEAR(j.getLogJointPrior(), 5.0 * std::log(2.0) - 2.0 * 4.5, 1e-12);
}

TEST(JointPriorManager, MissingTermsNeverDereferenced)
{
    JointPriorManager j;
    TreeShPtr t = makeTree("(1:0.1,2:0.2,(3:0.3,4:0.4):0.5)");
    boost::shared_ptr<TestExp> a(new TestExp(2.0));
    j.addUnivariateDistribution("a", a, 1.0);
    const double total = j.getLogJointPrior();
    // Reports for keys that were never added change nothing.
    EXPECT_EQ(j.univariateModified("nope", 1.0), 0.0);
    EXPECT_EQ(j.multivariateModified("nope", {1.0}), 0.0);
    EXPECT_EQ(j.topologyModified("tree_topology", t), 0.0);
    EXPECT_EQ(j.treeLengthModified("tree_length", t), 0.0);
    // No such hyperparameter is registered, so the 0.1 must not reach any distribution; passed on
    // as a mean it would turn the rate of a from 2 into 10, which is checked below.
    EXPECT_EQ(j.edgeLenHyperparamModified("edgelen_hyper", t, 0.1), 0.0);
    EXPECT_EQ(j.getLogJointPrior(), total);
    EXPECT_EQ(a->rate, 2.0);
    EXPECT_EQ(j.getLogTopologyPrior(), 0.0);
    EXPECT_FALSE(j.getTopoProbCalculator());
    // No edge-length terms at all: nothing to update.
    EXPECT_EQ(j.allEdgeLensModified(t), 0.0);
    EXPECT_EQ(j.getLogJointPrior(), total);

    // Terms without a distribution evaluate to nothing.
    j.addUnivariateDistribution("unset", ProbDistShPtr(), 1.0);
    // Unlike an unknown key, this term is registered and will be visited by allEdgeLensModified,
    // so the null distribution has to be handled there too.
    j.addInternalEdgelenDistribution("internal_edgelen", ProbDistShPtr(), t);
    EXPECT_EQ(j.univariateModified("unset", 3.0), 0.0);
    EXPECT_EQ(j.allEdgeLensModified(t), 0.0);
    // A topology term without a tree is refused rather than followed.
    EXPECT_THROW(j.addTopologyDistribution("tree_topology", TopoProbCalculatorShPtr(new TopoProbCalculator()),
                                           TreeShPtr()),
                 XLikelihood);
    // The distribution is valid here, so it is the null tree that is refused. Neither failed add
    // may leave a trace in the total.
    EXPECT_THROW(j.addExternalEdgelenDistribution("external_edgelen", a, TreeShPtr()), XLikelihood);
    EXPECT_EQ(j.getLogJointPrior(), total);
    // Only one edge-length class term: it alone follows the edge lengths.
    JointPriorManager k;
    boost::shared_ptr<TestExp> ext(new TestExp(3.0));
    k.addExternalEdgelenDistribution("external_edgelen", ext, t);
    for (TreeNode* nd = t->getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder())
        nd->setEdgeLen(2.0 * nd->getEdgeLen());
    EXPECT_NEAR(k.allEdgeLensModified(t), 4.0 * std::log(3.0) - 3.0 * 2.0, 1e-12);
    // With no internal term registered, the hyperparameter sets the external rate alone, to 1 /
    // 0.5 = 2. The doubled external edges total 2.0, and the internal edge adds nothing.
    k.addEdgelenHyperprior("edgelen_hyper", boost::shared_ptr<TestExp>(new TestExp(1.0)), t, 0.5);
    EXPECT_NEAR(ext->rate, 2.0, 1e-15);
    EXPECT_NEAR(k.getLogJointPrior(), 4.0 * std::log(2.0) - 2.0 * 2.0 + expLnPDF(1.0, 0.5), 1e-12);
}

TEST(JointPriorManager, TopologyTerm)
{
    JointPriorManager j;
    TreeShPtr t = makeTree("(1:0.1,2:0.2,(3:0.3,4:0.4):0.5,5:1)");
    TopoProbCalculatorShPtr c(new TopoProbCalculator());
    j.addTopologyDistribution("tree_topology", c, t);
    // Five tips have 3 * 5 = 15 unrooted binary trees. The tree itself has a polytomy, yet the
    // count depends on the tips alone.
    EXPECT_NEAR(j.getLogTopologyPrior(), -std::log(15.0), 1e-13);
    EXPECT_EQ(j.getTopoProbCalculator(), c);
    // The term follows the tree passed in, not the one it was registered with: seven tips give 3 *
    // 5 * 7 * 9 = 945.
    EXPECT_NEAR(j.topologyModified("tree_topology", makeTree("(1,2,3,4,5,6,7)")), -std::log(945.0), 1e-12);
}

TEST(JointPriorManager, Breakdown)
{
    JointPriorManager j;
    // Null name, prefix and suffix are allowed and simply leave their parts out, including the
    // parentheses around the name.
    EXPECT_EQ(j.debugPriorBreakdown(nullptr, nullptr, nullptr),
              "Joint prior breakdown:\n  No parameters are currently being managed");
    boost::shared_ptr<TestExp> a(new TestExp(1.0));
    j.addUnivariateDistribution("kappa", a, 2.0);
    j.addMultivariateDistribution("freqs", boost::shared_ptr<TestStdNormalVec>(new TestStdNormalVec()), {0.25, 1.5});
    // The prefix and suffix wrap the whole text once, not each row. The rows show -2 for kappa and
    // -0.5 * (0.0625 + 2.25) - ln(2 pi) = -2.99413 for freqs; kappa comes first, as added, so rows
    // are not sorted by key. A single value prints with five decimals, while vector entries print
    // short, each followed by a space.
    const std::string s = j.debugPriorBreakdown("t", ">", "<");
    const std::string want = std::string(">Joint prior breakdown (t):") + "\n               param         density  value" +
                             "\n-------------------- ---------------  ---------------" +
                             "\n               kappa        -2.00000  2.00000" +
                             "\n               freqs        -2.99413  0.25 1.5 " +
                             "\n-------------------- ---------------  ---------------" +
                             "\n               Total        -4.99413" + "\n    _log_joint_prior        -4.99413<";
    EXPECT_EQ(s, want);
}
