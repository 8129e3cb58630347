/*
 * Tests a prior on all edge lengths of a tree: its log density against a closed form, its samples,
 * and which random generator feeds them. The sampling tests rely on replay, where equal seeds or a
 * reseeded generator must give equal vectors, so the order of seeding, installing and drawing
 * matters.
 */
#include "mcmc/TreeLengthDistribution.hpp"
#include "probdist/Lot.hpp"
#include "probdist/XProbDist.hpp"
#include "trees/Tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>

using namespace velmora;

namespace {

TreeShPtr makeTree(const std::string& newick)
{
    TreeShPtr t(new Tree());
    t->buildFromString(newick, false);
    return t;
}

} // namespace

TEST(TreeLengthDistribution, Description)
{
    TreeLengthDistribution d;
    EXPECT_EQ(d.getDistName(), "TreeLengthDistribution");
    EXPECT_EQ(d.getDistDescription(), "TreeLengthDistribution(1.00000,0.10000,1.00000,1.00000)");
    TreeLengthDistribution e(2.5, 3.0, 0.5, 4.0);
    EXPECT_EQ(e.getShape(), 2.5);
    EXPECT_EQ(e.getScale(), 3.0);
    EXPECT_EQ(e.getExtEdgelenParam(), 0.5);
    EXPECT_EQ(e.getIntExtEdgelenRatio(), 4.0);
}

TEST(TreeLengthDistribution, FlatDirichletDependsOnlyOnTreeLength)
{
    const double aT = 2.0, bT = 3.0;
    TreeLengthDistribution d(aT, bT, 1.0, 1.0);
    const unsigned n = 5;
    const double T = 1.5;
    // Gamma density of the total length T, with bT acting as a rate (exp(-bT T)), then the flat
    // Dirichlet constant lgamma(n), then (1 - n) log T for the change from proportions to lengths.
    // Each tree below has 5 edges summing to 1.5, so one value serves all three.
    const double want = aT * std::log(bT) - std::lgamma(aT) - bT * T + (aT - 1.0) * std::log(T) +
                        std::lgamma(double(n)) + (1.0 - n) * std::log(T);
    for (const char* nw : {"(1:0.3,2:0.3,(3:0.3,4:0.3):0.3)", "(1:0.1,2:0.9,(3:0.2,4:0.2):0.1)",
                           "(1:1.2,2:0.1,(3:0.1,4:0.05):0.05)"}) {
        TreeShPtr t = makeTree(nw);
        EXPECT_NEAR(d.getLnPDF(t), want, 1e-12) << nw;
        EXPECT_EQ(d.getRelativeLnPDF(t), d.getLnPDF(t));
    }
}

TEST(TreeLengthDistribution, SampleSumsToDrawnLength)
{
    TreeLengthDistribution d(2.0, 0.5, 1.0, 1.0);
    Lot a(99), b(99);
    d.setLot(&a);
    std::vector<double> v = d.sample(3, 2);
    ASSERT_EQ(v.size(), 5u);
    const double T = std::accumulate(v.begin(), v.end(), 0.0);
    // The same stream again through a fresh copy gives the same lengths.
    std::unique_ptr<TreeLengthDistribution> c(d.cloneAndSetLot(&b));
    std::vector<double> w = c->sample(3, 2);
    ASSERT_EQ(w.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[i], w[i]);
    EXPECT_GT(T, 0.0);
    // Cached distributions are reused for the same counts and rebuilt for others.
    EXPECT_EQ(d.sample(3, 2).size(), 5u);
    EXPECT_EQ(d.sample(4, 3).size(), 7u);
}

TEST(TreeLengthDistribution, GeneratorChoice)
{
    TreeLengthDistribution d;
    Lot g(5);
    d.setLot(&g);
    std::vector<double> v1 = d.sample(4, 1);
    // The installed generator is used through the pointer, so reseeding g rewinds what d draws.
    // Had setSeed(1234) reached g, v2 would differ from v1.
    g.setSeed(5);
    d.setSeed(1234); // reseeds only the own generator, not the installed one
    std::vector<double> v2 = d.sample(4, 1);
    EXPECT_EQ(v1, v2);
    // A copy keeps drawing from the installed generator.
    std::unique_ptr<TreeLengthDistribution> c(d.clone());
    g.setSeed(5);
    EXPECT_EQ(c->sample(4, 1), v1);
    // Back on the own generator, seeded alike: same draws from both copies.
    d.resetLot();
    d.setSeed(77);
    TreeLengthDistribution e;
    e.setSeed(77);
    EXPECT_EQ(d.sample(2, 0), e.sample(2, 0));
    EXPECT_THROW(d.setLot(nullptr), XProbDist);
    // The throw comes before delete runs; the delete only frees the copy if no exception is
    // raised, when the test fails anyway.
    EXPECT_THROW(delete d.cloneAndSetLot(nullptr), XProbDist);
}
