// Tree construction and rearrangement, checked against independent walks of
// the node links and against the splits of the trees built.
#include "trees/TreeManip.hpp"

#include "probdist/Lot.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/XPhylogeny.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Hands out 1, 2, 3, ... (times a scale), so every draw can be traced.
class CountingDist : public ProbabilityDistribution {
public:
    // A negative scale yields negative draws, which the edge length tests use to reach the floor.
    explicit CountingDist(double scale = 1.0) : scale(scale) {}
    bool isDiscrete() const override { return false; }
    std::string getDistName() const override { return "Counting"; }
    std::string getDistDescription() const override { return "Counting"; }
    double getMean() const override { return 0.0; }
    double getVar() const override { return 0.0; }
    double getStdDev() const override { return 0.0; }
    double getCDF(double) const override { return 0.0; }
    // The counter is raised before use, so the first draw is 1 and the counter equals the number
    // of calls. With scale 0.5 the third draw is 1.5.
    double sample() const override { return scale * static_cast<double>(++draws); }
    double GetLnPDF(double) const override { return 0.0; }
    double getRelativeLnPDF(double) const override { return 0.0; }
    void SetMeanAndVariance(double, double) override {}

    double scale;
    // Mutable because sample() is const; tests read it to learn how many edges were given a
    // length.
    mutable unsigned draws = 0;
};

// Uniform(0.1, 2) from a Lot, for trees whose lengths only need to vary.
class LotDist : public CountingDist {
public:
    explicit LotDist(unsigned seed) : g(seed) {}
    // Bypasses the base class's counter, so draws stays 0 for this type.
    double sample() const override { return 0.1 + 1.9 * g.uniform(); }
    mutable Lot g;
};

// Reports a test failure itself when nothing is thrown, so a caller need not tell an empty message
// from a missing exception.
std::string expectMessage(const std::function<void()>& f)
{
    try {
        f();
    } catch (const XPhylogeny& e) {
        return e.what();
    }
    ADD_FAILURE() << "no XPhylogeny thrown";
    return "";
}

// Uses only the left child and right sibling links, never the next and prev threads, which makes
// it an independent reference for them.
void preorderByLinks(TreeNode* nd, std::vector<TreeNode*>& out)
{
    // explicit stack: the trees here are small, but keep the walk independent of the thread
    std::vector<TreeNode*> stack{nd};
    while (!stack.empty()) {
        TreeNode* x = stack.back();
        stack.pop_back();
        out.push_back(x);
        std::vector<TreeNode*> kids;
        for (TreeNode* c = x->getLeftChild(); c; c = c->getRightSib())
            kids.push_back(c);
        // Pushed from right to left so that the leftmost child is popped first; children 3, 2, 1
        // go on as 1, 2, 3 and come off as 3, 2, 1.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back(*it);
    }
}

// The next and prev threads agree with a walk of the child links, every
// parent link is right, and every internal node below the root has two or more
// children.
void expectWellFormed(Tree& t)
{
    // A failing ASSERT leaves only this helper, not the test that called it. The null check has to
    // come first, as the walk below reads through top.
    TreeNode* top = t.getFirstPreorder();
    ASSERT_NE(top, nullptr);
    std::vector<TreeNode*> byLinks;
    preorderByLinks(top, byLinks);
    std::vector<TreeNode*> byThread;
    for (TreeNode* x = top; x; x = x->getNextPreorder())
        byThread.push_back(x);
    ASSERT_EQ(byThread, byLinks);
    std::vector<TreeNode*> backwards;
    // Ends at top by comparison, so the result does not depend on where the root's own postorder
    // link points.
    for (TreeNode* x = t.getFirstPostorder(); x; x = (x == top) ? nullptr : x->getNextPostorder())
        backwards.push_back(x);
    // Postorder in this tree is defined as preorder read backwards, which is why the reversed list
    // must equal the walk by links.
    ASSERT_EQ(std::vector<TreeNode*>(backwards.rbegin(), backwards.rend()), byLinks);
    unsigned tips = 0, internals = 0;
    for (TreeNode* x : byLinks) {
        for (TreeNode* c = x->getLeftChild(); c; c = c->getRightSib())
            ASSERT_EQ(c->getParent(), x);
        // The root node reports itself as a tip although it has a child. It is therefore added to
        // the tips and is exempt from the check for two children.
        if (x->isTip())
            ++tips;
        else {
            ++internals;
            ASSERT_GE(x->countChildren(), 2u);
        }
    }
    EXPECT_TRUE(top->isRoot());
    // The tree keeps these counts itself; comparing them with a recount catches a rearrangement
    // that forgot to update them.
    EXPECT_EQ(t.getNTips(), tips);
    EXPECT_EQ(t.getNInternals(), internals);
}

// Nontrivial splits of the tree, each written from the side without taxon 0,
// as a sorted set of patterns: equal sets mean equal unrooted topologies.
std::set<std::string> topologyKey(Tree& t, unsigned ntax)
{
    // Splits are stored on the nodes and go stale when the topology changes, so they are computed
    // afresh here. ntax must be greater than every tip number.
    t.recalcAllSplits(ntax);
    std::set<std::string> key;
    for (TreeNode* x = t.getFirstPreorder(); x; x = x->getNextPreorder()) {
        // The subroot only separates the root tip from all the others, and a tip's split is just
        // as uninformative.
        if (!x->isInternal() || x->isSubroot())
            continue;
        Split s = x->getSplit();
        // A split and its complement describe the same edge, so the side holding taxon 0 is
        // flipped: "**---" becomes "--***".
        if (s.isBitSet(0))
            s.invertSplit();
        key.insert(s.createPatternRepresentation());
    }
    return key;
}

// Lists the children from left to right, so tests can check order as well as membership. A node
// without a number shows up as 4294967295.
std::vector<unsigned> childNumbers(TreeNode* nd)
{
    std::vector<unsigned> v;
    for (TreeNode* c = nd->getLeftChild(); c; c = c->getRightSib())
        v.push_back(c->getNodeNumber());
    return v;
}

double rootDistance(TreeNode* nd)
{
    double d = 0.0;
    // Stops at the node without a parent, so the length stored on the root itself is never added.
    for (; nd->getParent(); nd = nd->getParent())
        d += nd->getEdgeLen();
    return d;
}

// Shared set-up, built anew for every test. The manipulator and the tests hold the same Tree, so a
// change made through tm can be inspected through tree at once.
struct Fixture : ::testing::Test {
    TreeShPtr tree = boost::make_shared<Tree>();
    // Must stay below tree: members are initialized in order of declaration, and this one is built
    // from it.
    TreeManip tm{tree};
    // The fixed seed makes the random trees the same in every run.
    boost::shared_ptr<Lot> lot = boost::make_shared<Lot>(1234u);
};

} // namespace

TEST(TreeManipCtor, RefusesNullTree)
{
    EXPECT_EQ(expectMessage([] { TreeManip m{TreeShPtr()}; }), "TreeManip needs a tree to work on, but none was given");
}

// Aliases of one fixture class serve only to give each group of tests its own suite name.
typedef Fixture StarTree;

TEST_F(StarTree, UnrootedAndRooted)
{
    // Without a distribution every edge below the root gets length 1.
    tm.starTree(4, ProbDistShPtr());
    expectWellFormed(*tree);
    TreeNode* root = tree->getFirstPreorder();
    EXPECT_EQ(root->getNodeNumber(), 0u);
    EXPECT_EQ(root->getEdgeLen(), 1e-12);
    TreeNode* sub = root->getLeftChild();
    // The subroot takes the first number after the tips, which are 0 to 3.
    EXPECT_EQ(sub->getNodeNumber(), 4u);
    EXPECT_EQ(childNumbers(sub), (std::vector<unsigned>{3, 2, 1}));
    // Starts below the root because the root's length is the 1e-12 checked above, not 1.
    for (TreeNode* x = sub; x; x = x->getNextPreorder())
        EXPECT_EQ(x->getEdgeLen(), 1.0);
    EXPECT_TRUE(tree->hasEdgeLens());

    tree->setRootedness(true);
    auto d = boost::make_shared<CountingDist>();
    tm.starTree(4, d);
    expectWellFormed(*tree);
    root = tree->getFirstPreorder();
    sub = root->getLeftChild();
    // In a rooted tree the taxa use 0 to 3 and the extra root tip gets 4. The subroot has that
    // number too, so a number alone does not identify a node; isTip() is needed as well.
    EXPECT_EQ(root->getNodeNumber(), 4u);
    EXPECT_EQ(sub->getNodeNumber(), 4u);
    EXPECT_EQ(childNumbers(sub), (std::vector<unsigned>{3, 2, 1, 0}));
    // subroot drawn first, then the tips in increasing number
    EXPECT_EQ(sub->getEdgeLen(), 1.0);
    // Tip i receives draw i + 2: tip 0 gets 2 and tip 3 gets 5, although the child list runs from
    // 3 down to 0.
    for (TreeNode* c = sub->getLeftChild(); c; c = c->getRightSib())
        EXPECT_EQ(c->getEdgeLen(), 2.0 + c->getNodeNumber());
    EXPECT_EQ(tree->getNTips(), 5u);
}

TEST_F(StarTree, TooFewTipsRefusedAndTreeKept)
{
    tm.starTree(5, ProbDistShPtr());
    for (unsigned n : {0u, 1u, 2u})
        EXPECT_THROW(tm.starTree(n, ProbDistShPtr()), XPhylogeny);
    // The size is checked before the old tree is taken apart, so a refused call leaves the five
    // tips in place.
    EXPECT_EQ(tree->getNTips(), 5u);
    tree->setRootedness(true);
    EXPECT_THROW(tm.starTree(1, ProbDistShPtr()), XPhylogeny);
    // Two taxa are enough when rooted, because the root is an extra node and the subroot still has
    // two children. Unrooted, one taxon is used up as the root, so three are needed.
    tm.starTree(2, ProbDistShPtr());
    expectWellFormed(*tree);
}

TEST_F(StarTree, OldNodesStayValidAfterRebuild)
{
    tm.starTree(6, ProbDistShPtr());
    // Raw pointers to the seven nodes of the star, six tips and the subroot, kept across the
    // rebuilds.
    std::vector<TreeNode*> old;
    for (TreeNode* x = tree->getFirstPreorder(); x; x = x->getNextPreorder())
        old.push_back(x);
    for (int i = 0; i < 3; ++i)
        tm.buildEquiprobTree(6, lot);
    // Reading the old nodes is fine under AddressSanitizer: they were recycled, not freed.
    unsigned seen = 0;
    // The read through each old pointer is the real test; the sum just gives it a result to check.
    for (TreeNode* x : old)
        seen += x->getNodeName().empty() ? 1 : 0;
    EXPECT_EQ(seen, old.size());
    // no spare internal nodes are left behind by a build
    EXPECT_EQ(tree->GetNInternalsAllocated(), tree->getNInternals());
}

typedef Fixture Equiprob;

TEST_F(Equiprob, SmallShapesAndRefusals)
{
    // Two tips are joined by a single edge with no internal node, so tip 1 hangs directly from the
    // root.
    tm.buildEquiprobTree(2, lot);
    TreeNode* root = tree->getFirstPreorder();
    EXPECT_EQ(root->getNodeNumber(), 0u);
    EXPECT_EQ(childNumbers(root), (std::vector<unsigned>{1}));
    EXPECT_TRUE(root->getLeftChild()->isTip());
    EXPECT_FALSE(tree->hasEdgeLens());

    tm.buildEquiprobTree(3, lot);
    expectWellFormed(*tree);
    root = tree->getFirstPreorder();
    EXPECT_EQ(root->getLeftChild()->getNodeNumber(), 3u);
    EXPECT_EQ(childNumbers(root->getLeftChild()), (std::vector<unsigned>{1, 2}));
    // The root has the "no length" value here, whereas a star tree stores the floor there.
    EXPECT_EQ(root->getEdgeLen(), TreeNode::kNoEdgeLen);

    EXPECT_THROW(tm.buildEquiprobTree(1, lot), XPhylogeny);
    EXPECT_THROW(tm.equiprobTree(1, lot, ProbDistShPtr(), ProbDistShPtr()), XPhylogeny);
    EXPECT_EQ(tree->getNTips(), 3u); // unchanged by the refusals
    EXPECT_THROW(tm.buildEquiprobTree(5, LotShPtr()), XPhylogeny);
    // Zero tips is accepted and empties the tree, while one tip is refused.
    tm.buildEquiprobTree(0, lot);
    EXPECT_EQ(tree->getFirstPreorder(), nullptr);
}

TEST_F(Equiprob, BinaryTreesOfEverySize)
{
    // Sizes 2, 9, 16 and so on up to 58.
    for (unsigned n = 2; n <= 60; n += 7) {
        tm.buildEquiprobTree(n, lot);
        expectWellFormed(*tree);
        EXPECT_EQ(tree->getNTips(), n);
        EXPECT_EQ(tree->getNInternals(), n - 2);
        std::set<unsigned> tips, internals;
        for (TreeNode* x = tree->getFirstPreorder(); x; x = x->getNextPreorder())
            (x->isTip() ? tips : internals).insert(x->getNodeNumber());
        // Numbers are collected in sets, so n distinct values with a maximum of n - 1 can only be
        // 0 to n - 1, each used once.
        EXPECT_EQ(tips.size(), n);
        EXPECT_EQ(*tips.rbegin(), n - 1);
        // With two tips the internal set is empty and has no first element to read. For n = 9 the
        // internal numbers run from 9 to 15.
        if (n > 2) {
            EXPECT_EQ(*internals.begin(), n);
            EXPECT_EQ(*internals.rbegin(), 2 * n - 3);
        }
        for (TreeNode* x = tree->getFirstPreorder()->getLeftChild(); x; x = x->getNextPreorder())
            EXPECT_EQ(x->getEdgeLen(), 1.0);
    }
}

TEST_F(Equiprob, SameSeedSameTopology)
{
    // Two generators with equal seeds are needed, since the first has moved on after building a
    // tree.
    auto a = boost::make_shared<Lot>(99u), b = boost::make_shared<Lot>(99u);
    tm.buildEquiprobTree(12, a);
    const auto first = topologyKey(*tree, 12);
    tm.buildEquiprobTree(12, b);
    EXPECT_EQ(topologyKey(*tree, 12), first);
}

// Every labelled unrooted topology equally often: 3 for 4 taxa, 15 for 5.
TEST_F(Equiprob, TopologiesUniform)
{
    // chi-square critical values at p = 1e-6 (df 2 and 14)
    const std::map<unsigned, std::pair<unsigned, double> > cases{{4, {3, 27.63}}, {5, {15, 54.64}}};
    // Each entry maps the number of taxa to the number of topologies and the critical value; the
    // degrees of freedom are one less than the topologies.
    for (const auto& c : cases) {
        const unsigned n = c.first, nTopo = c.second.first;
        // Gives an expected count of 1000 per topology: 3000 trees for four taxa and 15000 for
        // five.
        const unsigned draws = 1000 * nTopo;
        std::map<std::set<std::string>, unsigned> counts;
        for (unsigned i = 0; i < draws; ++i) {
            tm.buildEquiprobTree(n, lot);
            ++counts[topologyKey(*tree, n)];
        }
        // A topology that was never drawn has no entry and would drop out of the sum below, so the
        // number of entries is checked first.
        ASSERT_EQ(counts.size(), nTopo);
        const double expected = static_cast<double>(draws) / nTopo;
        // Pearson's statistic. Counts of 1030, 980 and 990 would give (900 + 400 + 100) / 1000 =
        // 1.4, far below the limit of 27.63.
        double chi2 = 0.0;
        for (const auto& kv : counts)
            chi2 += (kv.second - expected) * (kv.second - expected) / expected;
        EXPECT_LT(chi2, c.second.second) << n << " taxa";
    }
}

TEST_F(Equiprob, EdgeLengthsByKind)
{
    auto in = boost::make_shared<CountingDist>(-1.0); // negative: floored
    auto ext = boost::make_shared<CountingDist>(1.0);
    tm.equiprobTree(6, lot, in, ext);
    EXPECT_TRUE(tree->hasEdgeLens());
    TreeNode* root = tree->getFirstPreorder();
    EXPECT_EQ(root->getEdgeLen(), TreeNode::kNoEdgeLen);
    // The two distributions have disjoint ranges: external draws are at least 1 and internal ones
    // all end at the floor, so a length shows which of them it came from.
    for (TreeNode* x = root->getLeftChild(); x; x = x->getNextPreorder())
        EXPECT_EQ(x->isTip() ? x->getEdgeLen() >= 1.0 : x->getEdgeLen() == 1e-12, true);
    // Six tips give four internal nodes, the subroot among them, and five tips below the root. The
    // root itself draws nothing.
    EXPECT_EQ(in->draws, 4u);
    EXPECT_EQ(ext->draws, 5u);

    auto only = boost::make_shared<CountingDist>();
    tm.equiprobTree(6, lot, ProbDistShPtr(), only);
    // When the internal distribution is null, the external one serves all 2 * 6 - 3 = 9 edges.
    EXPECT_EQ(only->draws, 9u);
    // With neither distribution the lengths are all 1 and the tree reports having edge lengths,
    // whereas buildEquiprobTree leaves that flag off.
    tm.equiprobTree(6, lot, ProbDistShPtr(), ProbDistShPtr());
    EXPECT_TRUE(tree->hasEdgeLens());
    for (TreeNode* x = tree->getFirstPreorder()->getLeftChild(); x; x = x->getNextPreorder())
        EXPECT_EQ(x->getEdgeLen(), 1.0);
}

typedef Fixture RandomTree;

TEST_F(RandomTree, ShapeAndDrawCount)
{
    for (unsigned n : {2u, 3u, 9u, 40u}) {
        auto d = boost::make_shared<CountingDist>();
        tm.randomTree(n, lot, d, false);
        expectWellFormed(*tree);
        EXPECT_EQ(tree->getNTips(), n);
        EXPECT_EQ(tree->getNInternals(), n - 2);
        // Equal to the number of edges, 2n - 3: one draw for two tips, and two more for each
        // further tip. For n = 9 that is 15.
        EXPECT_EQ(d->draws, 1 + 2 * (n - 2));
        EXPECT_EQ(tree->getFirstPreorder()->getEdgeLen(), 1e-12);
    }
    auto d = boost::make_shared<CountingDist>();
    EXPECT_THROW(tm.randomTree(1, lot, d, false), XPhylogeny);
    EXPECT_THROW(tm.randomTree(5, LotShPtr(), d, false), XPhylogeny);
    EXPECT_THROW(tm.randomTree(5, lot, ProbDistShPtr(), true), XPhylogeny);
    // The last tree built before the refused calls had 40 tips, and it is still there.
    EXPECT_EQ(tree->getNTips(), 40u);
}

TEST_F(RandomTree, ClockTreeIsUltrametric)
{
    for (unsigned n : {3u, 7u, 30u}) {
        auto d = boost::make_shared<LotDist>(5u + n);
        tm.randomTree(n, lot, d, true);
        expectWellFormed(*tree);
        std::vector<double> depth;
        // Starting below the root leaves out the root tip, so n - 1 depths are collected.
        for (TreeNode* x = tree->getFirstPreorder()->getLeftChild(); x; x = x->getNextPreorder())
            if (x->isTip())
                depth.push_back(rootDistance(x));
        ASSERT_EQ(depth.size(), n - 1);
        // The tolerance grows with n because a path can sum more lengths in a larger tree, and
        // rounding adds up.
        for (double h : depth)
            EXPECT_NEAR(h, depth[0], 1e-9 * n);
        // Guards against a tree whose lengths all collapsed to the floor, which would pass the
        // equality check without showing anything.
        EXPECT_GT(depth[0], 0.01);
    }
}

typedef Fixture FromSplits;

TEST_F(FromSplits, WorkedExample)
{
    // The builder starts from the star tree for five taxa and moves the starred tips under a new
    // node.
    tm.buildTreeFromSplitVector({"-**--"}, boost::make_shared<CountingDist>());
    expectWellFormed(*tree);
    TreeNode* sub = tree->getFirstPreorder()->getLeftChild();
    // The star's children were 4, 3, 2, 1. Tips 1 and 2 went under the new node, which stands at
    // the right end and has no number.
    EXPECT_EQ(childNumbers(sub), (std::vector<unsigned>{4, 3, 0xFFFFFFFFu}));
    TreeNode* v = sub->FindRightmostChild();
    std::set<unsigned> below;
    for (TreeNode* c = v->getLeftChild(); c; c = c->getRightSib())
        below.insert(c->getNodeNumber());
    EXPECT_EQ(below, (std::set<unsigned>{1, 2}));
    EXPECT_EQ(v->getEdgeLen(), 6.0); // 1 subroot + 4 tips drawn by the star tree, then this edge
}

// A tree's own nontrivial splits rebuild the same topology.
TEST_F(FromSplits, RoundTripsRandomTrees)
{
    for (bool rooted : {false, true}) {
        for (unsigned n : {5u, 8u, 33u, 70u}) {
            tree->setRootedness(false);
            tm.buildEquiprobTree(n, lot);
            const auto key = topologyKey(*tree, n);
            std::vector<std::string> pats(key.begin(), key.end());
            // A fully resolved tree of n taxa has n - 3 internal edges, so no split was lost or
            // repeated on the way into the key.
            ASSERT_EQ(pats.size(), n - 3);
            // give some splits from the other side as well
            for (std::size_t i = 0; i < pats.size(); i += 2)
                for (char& ch : pats[i])
                    ch = (ch == '*') ? '-' : '*';
            // Switched only now, because the source tree and its key had to be made in unrooted
            // form.
            tree->setRootedness(rooted);
            if (!rooted) {
                tm.buildTreeFromSplitVector(pats, boost::make_shared<CountingDist>());
                expectWellFormed(*tree);
                EXPECT_EQ(tree->getNTips(), n);
                EXPECT_EQ(tree->getNInternals(), n - 2);
                EXPECT_EQ(topologyKey(*tree, n), key);
            } else {
                // Rooted: the patterns are clades of n taxa under an extra root tip.
                std::vector<std::string> clades(key.begin(), key.end());
                tm.buildTreeFromSplitVector(clades, ProbDistShPtr());
                expectWellFormed(*tree);
                EXPECT_EQ(tree->getNTips(), n + 1);
                // n bits are enough for n + 1 tips, as the extra root tip is not a taxon and has
                // no position in the patterns.
                tree->recalcAllSplits(n);
                std::set<std::string> got;
                for (TreeNode* x = tree->getFirstPreorder(); x; x = x->getNextPreorder())
                    if (x->isInternal() && !x->isSubroot())
                        got.insert(x->getSplit().createPatternRepresentation());
                // Compared without flipping: under a root, a clade and its complement are
                // different statements, which is also why the unflipped patterns were used here.
                EXPECT_EQ(got, key);
            }
        }
    }
}

TEST_F(FromSplits, TrivialSplitsAreSkipped)
{
    auto d = boost::make_shared<CountingDist>();
    tm.buildTreeFromSplitVector({"*----", "--**-", "-****", "*****", "-----"}, d);
    expectWellFormed(*tree);
    // Only "--**-" has at least two taxa on both sides, so one internal node joins the subroot.
    EXPECT_EQ(tree->getNInternals(), 2u);
    EXPECT_EQ(d->draws, 5u + 5u); // star tree, then one draw per split
}

TEST_F(FromSplits, BadSetsRefusedAndTreeKept)
{
    // Six taxa, so the tree to be kept has the same size as most of the patterns tried below.
    tm.starTree(6, ProbDistShPtr());
    const std::string before = tree->makeNumberedNewick(5);
    const ProbDistShPtr d = boost::make_shared<CountingDist>();
    struct Case {
        std::vector<std::string> patterns;
        std::string message;
    };
    // Splits are counted from 1 in the messages. "**--**" is refused as a repeat because it is the
    // complement of "--**--". "-**---" and "--**--" clash: both contain taxon 2, taxa 1 and 3 are
    // each in just one of them, and taxon 0 is in neither.
    const std::vector<Case> cases{
        {{}, "could not build tree from empty split vector"},
        {{"--**--", "--**-"}, "could not build tree from split vector: split 2 (--**-) has 5 taxa, but the first "
                              "split has 6"},
        {{"--**--", "---**-", "**--**"},
         "could not build tree from split vector: split 3 (**--**) is the same as split 1 (--**--)"},
        {{"-**---", "--**--"}, "could not build tree from split vector: splits 1 (-**---) and 2 (--**--) are "
                               "incompatible"},
        {{"*-----", "------", "-*****", "******"},
         "could not build tree from split vector: it holds no split that defines an internal edge"},
        {{""}, "could not build tree from split vector: it holds no split that defines an internal edge"},
        {{"--*?--"}, "character in pattern (?) not recognized as either the on symbol (*), off symbol (-) or "
                     "excluded symbol (x)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expectMessage([&] { tm.buildTreeFromSplitVector(c.patterns, d); }), c.message);
        // Topology, numbers and lengths are compared as text after each refusal, so a partly
        // rebuilt tree would show.
        EXPECT_EQ(tree->makeNumberedNewick(5), before);
    }
    // No draw was made, so the whole set is judged before any edge gets a length.
    EXPECT_EQ(static_cast<CountingDist&>(*d).draws, 0u);
}

// Nested overlap in one word and the opposite nesting in another: incompatible,
// although Split::isCompatible looks at one word at a time.
TEST_F(FromSplits, IncompatibleAcrossWords)
{
    std::string a(40, '-'), b(40, '-');
    // The two share taxa 1 and 33, taxon 2 is only in the first, 34 only in the second and 0 in
    // neither. With all four combinations present, no tree can hold both splits.
    a[1] = a[2] = a[33] = '*';
    b[1] = b[33] = b[34] = '*';
    Split sa, sb;
    sa.createFromPattern(a);
    sb.createFromPattern(b);
    // Pins down that isCompatible accepts this pair, so the refusal below has to come from a check
    // over the whole pattern.
    ASSERT_TRUE(sa.isCompatible(sb));
    EXPECT_THROW(tm.buildTreeFromSplitVector({a, b}, ProbDistShPtr()), XPhylogeny);
}

typedef Fixture EdgeLens;

TEST_F(EdgeLens, FromOneOrTwoDistributions)
{
    tm.buildEquiprobTree(7, lot);
    auto d = boost::make_shared<CountingDist>();
    tm.setRandomEdgeLens(d);
    EXPECT_TRUE(tree->hasEdgeLens());
    // Seven tips and five internal nodes are visited, so k runs from 1 to 12.
    double k = 1.0;
    for (TreeNode* x = tree->getFirstPreorder(); x; x = x->getNextPreorder(), k += 1.0)
        EXPECT_EQ(x->getEdgeLen(), k); // the root included, in preorder

    auto in = boost::make_shared<CountingDist>(10.0), ext = boost::make_shared<CountingDist>(0.5);
    tm.setRandomInternalExternalEdgeLens(in, ext);
    EXPECT_EQ(in->draws, 5u);
    EXPECT_EQ(ext->draws, 7u); // the root counts as a tip
    // The root is visited first and takes the external distribution's first draw, 1 times 0.5.
    EXPECT_EQ(tree->getFirstPreorder()->getEdgeLen(), 0.5);

    EXPECT_THROW(tm.setRandomEdgeLens(ProbDistShPtr()), XPhylogeny);
    EXPECT_THROW(tm.setRandomInternalExternalEdgeLens(in, ProbDistShPtr()), XPhylogeny);
    EXPECT_THROW(tm.setRandomInternalExternalEdgeLens(ProbDistShPtr(), ext), XPhylogeny);
}

typedef Fixture Relink;

TEST_F(Relink, DeleteRandomInternalEdge)
{
    // ((1,2),3,4) under root 0: two internal nodes, so the non-subroot one goes.
    tree->buildFromString("(0,(1,2),3,4)", true);
    ASSERT_EQ(tree->getNInternals(), 2u);
    tm.deleteRandomInternalEdge(lot);
    expectWellFormed(*tree);
    EXPECT_EQ(tree->getNInternals(), 1u);
    EXPECT_EQ(tree->getNTips(), 5u);
    // The two tips of the removed node move up to its parent: the subroot had the clade, 3 and 4,
    // and now has 1, 2, 3 and 4.
    EXPECT_EQ(tree->getFirstPreorder()->getLeftChild()->countChildren(), 4u);
    // The only internal node left is the subroot, whose edge leads to the root tip and so does not
    // count as internal.
    EXPECT_EQ(expectMessage([&] { tm.deleteRandomInternalEdge(lot); }),
              "deleteRandomInternalEdge: the tree has no internal edge to delete");
    EXPECT_THROW(tm.deleteRandomInternalEdge(LotShPtr()), XPhylogeny);
    auto e = boost::make_shared<Tree>();
    EXPECT_THROW(TreeManip(e).deleteRandomInternalEdge(lot), XPhylogeny);

    // Removing edges one by one from a binary tree keeps it well formed.
    tm.buildEquiprobTree(30, lot);
    // Thirty tips start with 28 internal nodes, and left is the number expected after each
    // deletion. The last round leaves just the subroot, which is a star tree.
    for (unsigned left = 27; left > 0; --left) {
        tm.deleteRandomInternalEdge(lot);
        expectWellFormed(*tree);
        ASSERT_EQ(tree->getNInternals(), left);
        ASSERT_EQ(tree->getNTips(), 30u);
    }
}

TEST_F(Relink, DeleteLeafSplicesParent)
{
    tree->buildFromString("(0:1,((1:1,2:2):3,3:4):5,4:6)", true);
    // The pointers are looked up before the deletion, while the links from tip to parent still
    // exist.
    TreeNode* two = tree->findTipByNumber(2);
    TreeNode* one = tree->findTipByNumber(1);
    TreeNode* inner = two->getParent();
    TreeNode* outer = inner->getParent();
    tm.deleteLeaf(two, false);
    expectWellFormed(*tree);
    EXPECT_EQ(one->getParent(), outer);
    // Losing tip 2 leaves inner with one child, so inner is removed and its length 3 is added to
    // tip 1's own 1. The distance from tip 1 to outer stays the same.
    EXPECT_DOUBLE_EQ(one->getEdgeLen(), 4.0);
    // Tip 1 takes over the place of inner, to the left of tip 3.
    EXPECT_EQ(childNumbers(outer), (std::vector<unsigned>{1, 3}));
    EXPECT_EQ(tree->getNTips(), 4u);
    EXPECT_EQ(tree->getNInternals(), 2u);
    EXPECT_THROW(tm.deleteLeaf(outer, true), XPhylogeny);
    EXPECT_THROW(tm.deleteLeaf(nullptr, true), XPhylogeny);
}

TEST_F(Relink, AddRightChildOfDetachedClade)
{
    tree->buildFromString("(0,((1,2),3),(4,5))", true);
    TreeNode* clade = tree->findTipByNumber(1)->getParent();
    TreeNode* target = tree->findTipByNumber(4)->getParent();
    EXPECT_THROW(tm.addRightChild(target, clade), XPhylogeny); // still linked
    // A subtree must be cut loose before it can be attached elsewhere. Its old parent now has tip
    // 3 as its only child, so the tree is not well formed again until that tip is deleted below.
    tm.detachSubtree(clade);
    tm.addRightChild(target, clade);
    EXPECT_EQ(clade->getParent(), target);
    EXPECT_EQ(target->FindRightmostChild(), clade);
    TreeNode* three = tree->findTipByNumber(3);
    tm.deleteLeaf(three, false); // its parent is left with one child and is spliced out
    expectWellFormed(*tree);

    EXPECT_THROW(tm.addRightChild(nullptr, clade), XPhylogeny);
    EXPECT_THROW(tm.addRightChild(target, nullptr), XPhylogeny);
    EXPECT_THROW(tm.addRightChild(target, tree->getFirstPreorder()), XPhylogeny);
    EXPECT_THROW(tm.addRightChild(target, three), XPhylogeny); // a spare node
    TreeNode loose;
    // Both arguments are unsuitable here, and the message names the child, so the child is
    // examined first.
    EXPECT_EQ(expectMessage([&] { tm.addRightChild(&loose, three); }),
              "addRightChild: the child is a spare node of the tree, not a detached subtree");
    TreeNode loose2;
    // The child is an unlinked node that is not among the tree's spares, so the call gets as far
    // as checking the parent.
    EXPECT_EQ(expectMessage([&] { tm.addRightChild(&loose, &loose2); }),
              "addRightChild: the parent is not a node of this tree");
    // None of the refused calls may have changed a link.
    expectWellFormed(*tree);
}

// Nodes put aside by deleteLeaf keep their names; a builder must not reuse them as they are.
TEST_F(Relink, BuildersStartFromBlankNodes)
{
    tree->buildFromString("(a:1,((b:1,c:2):3,d:4):5,e:6)", false);
    // Searches by name along the preorder thread; the pointer ends as null if the name is absent,
    // hence the assertion after the loop.
    TreeNode* c = tree->getFirstPreorder();
    while (c && c->getNodeName() != "c")
        c = c->getNextPreorder();
    ASSERT_NE(c, nullptr);
    tm.deleteLeaf(c, false);
    // Eight tips are more than the five this tree began with, so the node put aside with the name
    // "c" is a candidate for reuse.
    tm.buildEquiprobTree(8, lot);
    for (TreeNode* x = tree->getFirstPreorder(); x; x = x->getNextPreorder())
        EXPECT_TRUE(x->getNodeName().empty());
    // The first tip was read with length 1, and none of that may remain on the new root.
    EXPECT_EQ(tree->getFirstPreorder()->getEdgeLen(), TreeNode::kNoEdgeLen);
    tm.buildTreeFromSplitVector({"-**---", "-***--"}, ProbDistShPtr());
    for (TreeNode* x = tree->getFirstPreorder(); x; x = x->getNextPreorder()) {
        EXPECT_TRUE(x->getNodeName().empty());
        if (x->isInternal() && !x->isSubroot()) {
            // Nodes made from splits are left without a number, so the numbers the previous build
            // gave to its internal nodes must have been cleared too.
            EXPECT_TRUE(x->numberNotSet());
        }
    }
}
