/*
 * Exercises one TreeNode on its own, outside any tree: the floor on edge lengths, the state of a
 * new node, and the ownership of the tip and internal data attached to it. Data is handed over
 * together with a deleter callback, and the later tests log each deleter call to show when, how
 * often and in which order data is freed. The callbacks capture the log by reference, so the log
 * has to outlive the node that holds them.
 */
#include "trees/TreeNode.hpp"

#include <cfloat>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using velmora::TreeNode;

namespace velmora {
// Only pointers to these are ever handled by the node.
class TipData {};
class InternalData {};
} // namespace velmora

TEST(TreeNode, EdgeLengthFloor)
{
    TreeNode nd;
    for (double x : {0.0, -3.5, 1e-13}) {
        nd.setEdgeLen(x);
        EXPECT_EQ(nd.getEdgeLen(), 1e-12) << x;
    }
    // A length equal to the floor passes through unchanged, so the limit itself is a legal value.
    for (double x : {1e-12, 0.25, 7.0}) {
        nd.setEdgeLen(x);
        EXPECT_EQ(nd.getEdgeLen(), x);
    }
}

TEST(TreeNode, NewNodeDefaults)
{
    TreeNode nd;
    EXPECT_TRUE(nd.isTip());
    EXPECT_FALSE(nd.isInternal());
    EXPECT_FALSE(nd.isRoot());
    // DBL_MAX stands for "no edge length" and 4294967295 for "no number"; the full report below
    // turns both into words.
    EXPECT_EQ(nd.getEdgeLen(), DBL_MAX);
    EXPECT_EQ(nd.getNodeNumber(), 4294967295u);
    EXPECT_EQ(nd.briefDebugReport(true), "? (4294967295)");
    EXPECT_EQ(nd.briefDebugReport(false), "(4294967295)");
    EXPECT_EQ(nd.getLeftChild(), nullptr);
    EXPECT_EQ(nd.FindRightmostChild(), nullptr);
    EXPECT_EQ(nd.FindLeftSib(), nullptr);
    std::string out;
    nd.fullDebugReport(out, false);
    EXPECT_NE(out.find("\nNode number: <no number>"), std::string::npos);
    EXPECT_NE(out.find("\nEdge length: <no edge length>"), std::string::npos);
}

namespace {
struct DeleteLog {
    std::vector<std::string> calls;
};
} // namespace

TEST(TreeNode, CopyTakesNoDataAndDeletersRunOnce)
{
    DeleteLog log;
    auto* td = new velmora::TipData;
    {
        TreeNode src;
        src.setNodeName("A");
        src.setTipData(td, [&](velmora::TipData* p) {
            log.calls.push_back("tip");
            delete p;
        });
        {
            // If the copy had taken the pointer and its deleter, leaving this scope would already
            // have logged "tip".
            TreeNode copy(src);
            EXPECT_EQ(copy.getNodeName(), "A");
            EXPECT_EQ(copy.getTipData(), nullptr);
        }
        EXPECT_TRUE(log.calls.empty());
        EXPECT_EQ(src.getTipData(), td);
    }
    EXPECT_EQ(log.calls, std::vector<std::string>{"tip"});
}

TEST(TreeNode, ClearFreesInternalDataBeforeTipData)
{
    // Declared before the node so that it is destroyed after it.
    DeleteLog log;
    TreeNode nd;
    nd.setTipData(new velmora::TipData, [&](velmora::TipData* p) {
        log.calls.push_back("tip");
        delete p;
    });
    nd.setInternalData(new velmora::InternalData, [&](velmora::InternalData* p) {
        log.calls.push_back("internal");
        delete p;
    });
    nd.setNodeName("x");
    nd.setNodeNumber(3);
    nd.setEdgeLen(2.0);
    nd.clear();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"internal", "tip"}));
    EXPECT_EQ(nd.getTipData(), nullptr);
    EXPECT_EQ(nd.getInternalData(), nullptr);
    EXPECT_TRUE(nd.numberNotSet());
    EXPECT_EQ(nd.getEdgeLen(), DBL_MAX);
    EXPECT_TRUE(nd.getNodeName().empty());
    // replacing data frees the old data with its own deleter
    nd.setTipData(new velmora::TipData, [&](velmora::TipData* p) {
        log.calls.push_back("old");
        delete p;
    });
    nd.setTipData(new velmora::TipData, [&](velmora::TipData* p) {
        log.calls.push_back("new");
        delete p;
    });
    EXPECT_EQ(log.calls.back(), "old");
    nd.clear();
    EXPECT_EQ(log.calls.back(), "new");
    // The four calls are internal, tip, old and new.
    EXPECT_EQ(log.calls.size(), 4u);
}
