/*
 * Checks the data a likelihood hangs on tree nodes: which nodes get them, how large the arrays
 * are, when they are kept or replaced, and which requests are refused. Apart from the tip code
 * test, the tests share a fixture that copies a five-taxon DNA matrix into a likelihood with a
 * one-rate JC model. A typical test then builds a small tree, prepares it for likelihood or
 * simulation, and walks it in preorder to inspect the nodes. Conditional likelihood arrays come
 * from a counted pool, so the reuse test depends on who still holds a reference.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "likelihood/InternalData.hpp"
#include "likelihood/TipData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "models/Binary.hpp"
#include "models/JC.hpp"
#include "models/PartitionModel.hpp"
#include "nexus/CharSuperMatrix.hpp"
#include "nexus/VelmoraNexusReader.hpp"
#include "trees/Tree.hpp"

using namespace velmora;

namespace {

// The caller owns the returned matrix, which stays in use after the local reader is destroyed.
std::unique_ptr<CharSuperMatrix> readMatrix(const char* name)
{
    // With the variable unset, getenv gives null and the path falls back to tests/data, relative
    // to the working directory.
    const char* dir = std::getenv("VELMORA_TEST_DATA");
    VelmoraNexusReader r(-1);
    r.readFile(std::string(dir ? dir : "tests/data") + "/" + name);
    return std::unique_ptr<CharSuperMatrix>(getLastNexusDiscreteMatrix(r, false));
}

// GoogleTest builds a new fixture for each test, so changes to the model or the pool do not carry
// over. jc is kept beside pm so that a test can alter the model after the partition has taken it.
struct NodeDataFixture : ::testing::Test {
    ModelShPtr jc{new JC()};
    PartitionModelShPtr pm{new PartitionModel()};
    std::unique_ptr<TreeLikelihood> tl;
    std::unique_ptr<CharSuperMatrix> m;
    void SetUp() override
    {
        pm->addModel(jc);
        tl.reset(new TreeLikelihood(pm));
        m = readMatrix("likedata_dna.nex");
        tl->copyDataFromDiscreteMatrix(m.get(), {});
    }
    // Tips are written as zero-based taxon numbers, so 0 to 4 match the five rows of the fixture's
    // matrix. Rootedness is set separately, which lets the same Newick string serve rooted and
    // unrooted tests.
    boost::shared_ptr<Tree> tree(const char* newick, bool rooted)
    {
        boost::shared_ptr<Tree> t(new Tree());
        t->buildFromString(newick, true);
        t->setRootedness(rooted);
        return t;
    }
};

} // namespace

TEST(TipDataCodes, AmbiguitiesGetLocalCodesInPatternOrder)
{
    // p1 over the four patterns AA, ?A, RA, RC reads A, ?, R, R.
    auto m = readMatrix("likedata_tip.nex");
    PartitionModelShPtr pm(new PartitionModel());
    pm->addModel(ModelShPtr(new JC()));
    TreeLikelihood tl(pm);
    tl.copyDataFromDiscreteMatrix(m.get(), {});
    std::unique_ptr<TipData> tip(tl.allocateTipData(0));
    // A keeps its state code 0, missing takes 4, one past the four nucleotides, and R takes the
    // next free code, 5, both times it occurs.
    EXPECT_EQ(tip->getStateCodes()[0], (std::vector<signed char>{0, 4, 5, 5}));
    // Element 0 of a pattern is the subset, so [2][1] is taxon 0 in the third pattern, RA. A code
    // above 4 shows that it is an ambiguity.
    const signed char r = tl.getPatterns()[2][1];
    EXPECT_GT(r, 4);
    // The tip keeps one entry per ambiguity it contains, pointing to where that ambiguity starts
    // in the subset's state list.
    EXPECT_EQ(tip->getStateListPos()[0], std::vector<unsigned>{tl.getStateListPos()[0][r]});
    // Six rows are four states, missing and R. The second taxon reads A, A, A, C and so needs
    // five, without an ambiguity row.
    EXPECT_EQ(tip->getNumRows(0), 6u);
    ASSERT_NE(tip->getTransposedPMatrices(0), nullptr);
    // The first matrix element must lie on a 64-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tip->getTransposedPMatrices(0)[0][0]) % 64u, 0u);
    std::unique_ptr<TipData> other(tl.allocateTipData(1));
    EXPECT_EQ(other->getStateCodes()[0], (std::vector<signed char>{0, 0, 0, 1}));
    EXPECT_EQ(other->getNumRows(0), 5u);
    // The matrix has two taxa, so index 2 is one past the last.
    EXPECT_THROW(tl.allocateTipData(2), XLikelihood);
}

TEST_F(NodeDataFixture, UnrootedTreeGetsDataOnEveryNode)
{
    auto t = tree("(0:0.1,1:0.2,(2:0.1,(3:0.1,4:0.3):0.2):0.1)", false);
    tl->prepareForLikelihood(t);
    TreeNode* first = t->getFirstPreorder();
    for (TreeNode* nd = first; nd; nd = nd->getNextPreorder()) {
        if (nd->isTip()) {
            ASSERT_NE(nd->getTipData(), nullptr);
            EXPECT_EQ(nd->getInternalData(), nullptr);
            // Newly hung arrays start out invalid, so nothing can be taken as already computed.
            EXPECT_FALSE(nd->getTipData()->parentalCLAValid());
        } else {
            ASSERT_NE(nd->getInternalData(), nullptr);
            EXPECT_FALSE(nd->getInternalData()->filialCLAValid());
        }
    }
    // No likelihood root is chosen by preparation alone; -1 stands for none.
    EXPECT_EQ(tl->getLikelihoodRootNodeNum(), -1);
    // Simulation data are not hung over likelihood data.
    TipData* before = first->getTipData();
    tl->prepareForSimulation(t);
    EXPECT_EQ(first->getTipData(), before);
}

TEST_F(NodeDataFixture, RootedTreeLeavesTheRootTipBare)
{
    auto t = tree("(0:0.1,1:0.2,(2:0.1,(3:0.1,4:0.3):0.2):0.1)", true);
    tl->prepareForLikelihood(t);
    // In preorder the root tip comes first, so the loop below starts from its successor.
    TreeNode* first = t->getFirstPreorder();
    EXPECT_EQ(first->getTipData(), nullptr);
    EXPECT_EQ(first->getInternalData(), nullptr);
    for (TreeNode* nd = first->getNextPreorder(); nd; nd = nd->getNextPreorder())
        EXPECT_TRUE(nd->isTip() ? nd->getTipData() != nullptr : nd->getInternalData() != nullptr);
}

TEST_F(NodeDataFixture, ArraysAreReusedAcrossRepeatedHangings)
{
    auto t = tree("(0:0.1,1:0.2,(2:0.1,(3:0.1,4:0.3):0.2):0.1)", false);
    tl->prepareForLikelihood(t);
    const unsigned nPatterns = tl->getNPatterns();
    // Eight bytes per double, times patterns, one rate and four states.
    EXPECT_EQ(tl->bytesPerCLA(), 8u * nPatterns * 1u * 4u);
    // Holding these shared pointers keeps the arrays in use while the counts are checked.
    std::vector<CondLikelihoodShPtr> taken;
    for (TreeNode* nd = t->getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
        if (nd->isTip())
            taken.push_back(nd->getTipData()->getParentalCLA());
        else
            taken.push_back(nd->getInternalData()->getFilialCLA());
    }
    const unsigned created = tl->numCLAsCreated();
    // One array was made per node visited, and none is idle in the pool.
    EXPECT_EQ(created, taken.size());
    EXPECT_EQ(tl->numCLAsStored(), 0u);
    EXPECT_EQ(taken[0]->getCLASize(), static_cast<std::size_t>(nPatterns) * 4u);
    // Drop the test's own references, so that replacing the node data below can send the arrays
    // back to the pool.
    taken.clear();
    for (int round = 0; round < 3; ++round) {
        // Replacing the data returns every array to the pool; taking them again creates none.
        tl->prepareForLikelihood(t);
        EXPECT_EQ(tl->numCLAsStored(), created);
        for (TreeNode* nd = t->getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
            if (nd->isTip())
                nd->getTipData()->getParentalCLA();
            else
                nd->getInternalData()->getFilialCLA();
        }
        EXPECT_EQ(tl->numCLAsCreated(), created);
        EXPECT_EQ(tl->numCLAsStored(), 0u);
    }
    // The pool outlives the likelihood while nodes hold arrays from it.
    tl.reset();
    // There is no assertion here: the tree is destroyed after the likelihood, and releasing its
    // arrays must still complete.
    t.reset();
}

TEST_F(NodeDataFixture, SizesFollowAModelChangedAfterItWasAdded)
{
    auto t = tree("(0:0.1,1:0.2,(2:0.1,(3:0.1,4:0.3):0.2):0.1)", false);
    // The partition already holds this model, so the new rate count has to be picked up when the
    // tree is prepared.
    jc->setNGammaRates(4);
    tl->prepareForLikelihood(t);
    EXPECT_EQ(tl->bytesPerCLA(), 8u * tl->getNPatterns() * 4u * 4u);
    EXPECT_EQ(tl->getRateMeans(0).size(), 4u);
    TreeNode* sub = t->getFirstPreorder()->getLeftChild();
    CondLikelihoodShPtr c = sub->getInternalData()->getFilialCLA();
    // Four rates times four states give 16 doubles per pattern.
    EXPECT_EQ(c->getCLASize(), static_cast<std::size_t>(tl->getNPatterns()) * 16u);
    ASSERT_NE(sub->getInternalData()->getPMatrices(0), nullptr);
    // Four rate blocks of 4 x 4, contiguous.
    double*** P = sub->getInternalData()->getPMatrices(0);
    // P is indexed by rate, then row. The last row starts at 3 * 16 + 3 * 4 = 60, and four more
    // doubles reach 64, the end of the block.
    EXPECT_EQ(P[3][3] + 4, P[0][0] + 64);
}

TEST_F(NodeDataFixture, RefusesTipsBeyondTheData)
{
    // Tip 7 has no row in the five-taxon matrix.
    auto t = tree("(0:0.1,1:0.2,(2:0.1,(3:0.1,7:0.3):0.2):0.1)", false);
    EXPECT_THROW(tl->prepareForLikelihood(t), XLikelihood);
    // Nothing was hung before the check.
    for (TreeNode* nd = t->getFirstPreorder(); nd; nd = nd->getNextPreorder())
        EXPECT_TRUE(nd->getTipData() == nullptr && nd->getInternalData() == nullptr);
}

TEST_F(NodeDataFixture, SimulationAndSpareNodes)
{
    auto t = tree("(0:0.1,1:0.2,(2:0.1,3:0.1):0.1)", true);
    tl->prepareForSimulation(t);
    for (TreeNode* nd = t->getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
        if (nd->isTip()) {
            ASSERT_NE(nd->getTipData(), nullptr);
            // Simulation needs one row per state, with none for missing or ambiguities. The root
            // tip is included in this walk, although the tree is rooted.
            EXPECT_EQ(nd->getTipData()->getNumRows(0), 4u);
            // The state is -1 until a simulation assigns one.
            EXPECT_EQ(nd->getTipData()->getState(), -1);
        } else {
            ASSERT_NE(nd->getInternalData(), nullptr);
        }
    }
    // Tip number 4 is the last of the five taxa, so it is accepted, while 5 below is refused.
    tl->addOrphanTip(t, 4, "t5");
    tl->addDecoratedInternalNode(t, 9);
    EXPECT_THROW(tl->addOrphanTip(t, 5, "t6"), XLikelihood);
    TreeNode bare;
    tl->prepareNodeInternalData(&bare);
    InternalData* d = bare.getInternalData();
    ASSERT_NE(d, nullptr);
    // A second call keeps the data already there, and a null node is accepted without effect.
    tl->prepareNodeInternalData(&bare);
    EXPECT_EQ(bare.getInternalData(), d);
    tl->prepareNodeInternalData(nullptr);
}

TEST_F(NodeDataFixture, FreedDataAreKnownToBeGone)
{
    TipData* tip = tl->allocateTipData(0);
    InternalData* internal = tl->allocateInternalData();
    EXPECT_TRUE(TipData::isLive(tip));
    EXPECT_TRUE(InternalData::isLive(internal));
    TreeLikelihood::deleteTipData(tip);
    TreeLikelihood::deleteInternalData(internal);
    // The pointers are passed as addresses and not dereferenced after deletion. No node data are
    // allocated in between, since a new object could land on a freed address.
    EXPECT_FALSE(TipData::isLive(tip));
    EXPECT_FALSE(InternalData::isLive(internal));
    TreeLikelihood::deleteTipData(nullptr);
}

TEST_F(NodeDataFixture, SimulationRehangsDataThatNoLongerFitTheModel)
{
    // Data hung for other rates or states would be written past their ends by a simulation.
    struct Case {
        const char* what;
        // Makes the hung data unsuitable, or picks a likelihood they do not suit, and returns the
        // likelihood that is to simulate.
        std::function<TreeLikelihood*(boost::shared_ptr<Tree>)> change;
    };
    PartitionModelShPtr binaryPm(new PartitionModel());
    binaryPm->addModel(ModelShPtr(new Binary()));
    // No data are copied into this one; preparing for simulation works without them.
    TreeLikelihood binaryTl(binaryPm);
    const std::vector<Case> cases = {
        {"rates changed after the tree was prepared", [&](boost::shared_ptr<Tree>) {
             jc->setNGammaRates(4);
             return tl.get();
         }},
        {"tree prepared by a likelihood of other states", [&](boost::shared_ptr<Tree>) { return &binaryTl; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves four rates behind, so each case resets to one before the tree is
        // prepared.
        jc->setNGammaRates(1);
        auto t = tree("(0:0.1,1:0.2,(2:0.1,(3:0.1,4:0.3):0.2):0.1)", false);
        tl->prepareForLikelihood(t);
        TreeLikelihood* sim = c.change(t);
        const PartitionModel& model = *sim->getPartitionModel();
        sim->prepareForSimulation(t);
        for (TreeNode* nd = t->getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
            if (nd->isTip()) {
                ASSERT_NE(nd->getTipData(), nullptr);
                EXPECT_TRUE(nd->getTipData()->fitsModel(model));
                // The expected row count follows the simulating model: four for JC, two for
                // Binary.
                EXPECT_EQ(nd->getTipData()->getNumRows(0), model.getNumStatesVect()[0]);
            } else {
                ASSERT_NE(nd->getInternalData(), nullptr);
                EXPECT_TRUE(nd->getInternalData()->fitsModel(model));
            }
        }
    }
}
