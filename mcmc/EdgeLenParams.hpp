#ifndef VELMORA_MCMC_EDGELENPARAMS_HPP
#define VELMORA_MCMC_EDGELENPARAMS_HPP

#include "mcmc/SliceParam.hpp"

#include <string>

namespace velmora {

class TreeNode;

// Slice-samples the length of one edge (the edge of its node, which the tree
// owns). The arrays that depend on the edge are cached before the draw and
// discarded after it, so that none survives the update.
class EdgeLenParam : public SliceParam {
public:
    explicit EdgeLenParam(int index = -1);

    double operator()(double x) override;
    bool computesTreeLengthPrior() const override;
    void sendCurrValueToModel(double x) override;
    double getCurrValueFromModel() const override;

    void setTreeNode(TreeNode* nd) { node = nd; }
    TreeNode* getTreeNode() const { return node; }
    int getIndex() const { return index; }
    std::string getSplitReprAsString();

protected:
    double reportPrior(double x) override;
    double referenceLnDensity(double x) const override;
    bool hasReferenceDensity() const override;
    void checkReady() const override;
    void checkPriorTerm(const JointPriorManager& jpm) const override;
    void beforeDraw() override;
    void afterDraw() override;
    void restoreAfterFailedDraw(double x0) override;

private:
    TreeNode& requireNode() const;

    TreeNode* node;
    int index;
};

// Holds the prior and working prior of every edge of one class (0 internal,
// 1 external, any other value all edges); updates nothing itself.
class EdgeLenMasterParam : public MCMCUpdater {
public:
    explicit EdgeLenMasterParam(int edgeClass);

    bool computesTreeLengthPrior() const override;
    std::string getWorkingPriorDescr() const override;
    double recalcWorkingPrior() const override;
    int getEdgeClass() const { return edgeClass; }

private:
    int edgeClass;
};

// Slice-samples a hyperparameter: the mean of the edge-length prior of the
// internal edges (which 1), of the external ones (2) or of both (0).
class HyperPriorParam : public SliceParam {
public:
    // Refused (raises): a hyperparameter needs to know which class it governs.
    HyperPriorParam();
    explicit HyperPriorParam(int which);

    double operator()(double x) override;
    void sendCurrValueToModel(double x) override;
    double getCurrValueFromModel() const override;

    void setEdgeLenMasterParam(boost::shared_ptr<EdgeLenMasterParam> m) { masterEdgeParam = m; }
    boost::shared_ptr<EdgeLenMasterParam> getEdgeLenMasterParam() const { return masterEdgeParam; }
    int getWhich() const { return which; }

protected:
    double reportPrior(double x) override;
    void checkReady() const override;

private:
    int which;
    boost::shared_ptr<EdgeLenMasterParam> masterEdgeParam;
};

} // namespace velmora

#endif
