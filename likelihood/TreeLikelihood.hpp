#ifndef VELMORA_LIKELIHOOD_TREELIKELIHOOD_HPP
#define VELMORA_LIKELIHOOD_TREELIKELIHOOD_HPP

#include "likelihood/CondLikelihoodStorage.hpp"
#include "likelihood/EdgeWalk.hpp"
#include "likelihood/InternalData.hpp"
#include "likelihood/SimData.hpp"
#include "likelihood/TipData.hpp"
#include "likelihood/UnderflowCorrector.hpp"
#include "models/PartitionModel.hpp"

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class NxsCXXDiscreteMatrix;

namespace velmora {

class CharSuperMatrix;
class Tree;
class TreeNode;
class TreeLengthDistribution;
class Lot;

// The log-likelihood of a tree for data compressed into site patterns, with
// conditional likelihood arrays cached on the tree's nodes.
//
// The arrays are trusted only while nothing they depend on has changed
// behind the likelihood's back: an evaluation compares the tree (its identity
// and structure stamp), the data copy and the models with those of the last
// evaluation in constant time, and on any difference checks the whole tree
// and recomputes every array (or refuses, where node data must be made
// anew). Edge lengths are the caller's to report: after changing one, the
// caller invalidates the arrays around it (invalidateAwayFromNode).
class TreeLikelihood {
public:
    typedef std::vector<signed char> PatternVect;
    typedef std::vector<signed char> StateList;
    typedef std::vector<unsigned> StateListPos;

    explicit TreeLikelihood(PartitionModelShPtr m);
    virtual ~TreeLikelihood();
    virtual int startTreeViewer(boost::shared_ptr<Tree> tree, std::string message, unsigned n);

    // The most subsets a pattern can name: its subset index is a signed byte.
    static constexpr unsigned kMaxSubsets = 127;
    static constexpr unsigned kNoPattern = 0xFFFFFFFFu;

    // Data (site patterns; TreeLikelihoodPatterns.cpp).
    void copyDataFromDiscreteMatrix(const CharSuperMatrix* m, const std::vector<unsigned>& partition);
    void copyDataFromSimData(boost::shared_ptr<SimData> d);
    void addDataTo(SimData& d) const;
    unsigned sumPatternCounts() const;
    unsigned getNPatterns() const { return static_cast<unsigned>(patternCounts.size()); }
    const std::vector<double>& getPatternCounts() const { return patternCounts; }
    const std::vector<unsigned>& getCharIndexToPatternIndex() const { return charIndexToPatternIndex; }
    const std::vector<unsigned>& getListOfAllMissingSites() const { return allMissingSites; }
    std::string listPatterns(bool showCodes) const;
    void debugUncompressedDataInfo(const std::string& fileName) const;
    std::string stateCodeToText(unsigned subset, signed char code) const;

    unsigned getNTaxa() const { return nTaxa; }
    unsigned getNChar() const { return nChar; }
    const std::vector<PatternVect>& getPatterns() const { return patterns; }
    const std::vector<unsigned>& getSubsetFirstPattern() const { return subsetFirstPattern; }
    const std::vector<std::vector<unsigned> >& getPatternToSites() const { return patternToSites; }
    const std::vector<unsigned>& getConstantStates() const { return constantStates; }
    const std::vector<StateList>& getStateList() const { return stateList; }
    const std::vector<StateListPos>& getStateListPos() const { return stateListPos; }

    // Node data (TreeLikelihoodNodeData.cpp).
    TipData* allocateTipData(unsigned row);
    InternalData* allocateInternalData();
    static void deleteTipData(TipData* d);
    static void deleteInternalData(InternalData* d);
    void prepareForLikelihood(boost::shared_ptr<Tree> tree);
    void prepareForSimulation(boost::shared_ptr<Tree> tree);
    void addOrphanTip(boost::shared_ptr<Tree> tree, unsigned row, std::string name);
    void addDecoratedInternalNode(boost::shared_ptr<Tree> tree, unsigned number);
    void prepareNodeInternalData(TreeNode* node);

    // Model and rates.
    void replaceModel(PartitionModelShPtr m);
    void recalcRelativeRates();
    PartitionModelShPtr getPartitionModel() const { return partitionModel; }
    const std::vector<double>& getRateMeans(unsigned s) const;
    const std::vector<double>& getRateProbs(unsigned s) const;
    std::vector<double> getCategoryLowerBoundaries(unsigned s) const;

    // Arrays and their pool.
    CondLikelihoodStorageShPtr getCLAPool() const { return claPool; }
    unsigned bytesPerCLA() const { return claPool->calcBytesPerCLA(); }
    unsigned numCLAsCreated() const { return claPool->getNumCreated(); }
    unsigned numCLAsStored() const { return claPool->getNumStored(); }
    UnderflowCorrector& getUnderflowCorrector() { return underflowCorrector; }
    void setUFNumEdges(unsigned n) { underflowCorrector.setTriggerEdges(n); }
    TreeNode* getLikelihoodRoot() const { return likelihoodRoot; }
    void setLikelihoodRoot(TreeNode* nd);
    // -1 when there is no root or its tree has been freed; otherwise the
    // root's number as it was when the root was set or last checked, read
    // without following the pointer (the node may be gone).
    int getLikelihoodRootNodeNum() const;

    // Flags, counters and settings.
    void setNoData() { noData = true; }
    // Moves made without data kept no arrays up to date.
    void setHaveData()
    {
        noData = false;
        treeChecked = false;
    }
    bool getNoData() const { return noData; }
    // Counts the copies of data: another copy may hold as many patterns.
    std::uint64_t getDataStamp() const { return dataStamp; }
    void storeSiteLikelihoods(bool b) { storeSiteLikes = b; }
    bool storingSiteLikelihoods() const { return storeSiteLikes; }
    const std::vector<double>& getSiteLikelihoods() const { return siteLikes; }
    const std::vector<double>& getSiteUF() const { return siteUF; }
    unsigned getNumLikelihoodEvals() const { return nEvals; }
    void resetNumLikelihoodEvals() { nEvals = 0; }
    void incrementNEvals() { ++nEvals; }
    boost::shared_ptr<TreeLengthDistribution> getTreeLengthPrior() const { return treeLengthPrior; }
    void setTreeLengthPrior(boost::shared_ptr<TreeLengthDistribution> d) { treeLengthPrior = d; }
    boost::shared_ptr<TreeLengthDistribution> getTreeLengthRefDist() const { return treeLengthRefDist; }
    void setTreeLengthRefDist(boost::shared_ptr<TreeLengthDistribution> d) { treeLengthRefDist = d; }
    double calcLogLikeAtSubstitutionSaturation() const { return 0.0; }
    // With this on, every evaluation checks the whole tree, not only the stamps.
    void checkEveryEvaluation(bool on) { fullCheckEveryEvaluation = on; }
    bool checkingEveryEvaluation() const { return fullCheckEveryEvaluation; }
    // Arrays computed by evaluations since construction (the likelihood
    // root's own included).
    std::uint64_t numCLAsComputed() const { return nCLAsComputed; }

    // The codon number of nucleotides a, b, c (0 to 3); above 60 for a stop codon.
    static signed char codonCode(int a, int b, int c);

    // Evaluation (TreeLikelihoodEvaluation.cpp).
    double calcLnL(boost::shared_ptr<Tree> tree);
    double calcLnLFromNode(TreeNode& node, boost::shared_ptr<Tree> tree);

    // A topology move that relinks the tree locally keeps the arrays its
    // change does not spoil. Before its first change it reads the tree's
    // stamp; after relinking it invalidates what the change spoils (as for an
    // edge change: setLikelihoodRoot, invalidateAwayFromNode, cacheNodeCLAs
    // on the node at the change) and then declares the change its own:
    //
    //     const Tree::Stamp before = tree->getStructureStamp();
    //     manip.swapNodes(x, z);                 // or any relinking
    //     tl.setLikelihoodRoot(y);
    //     tl.invalidateAwayFromNode(*y);
    //     tl.cacheNodeCLAs(y, nullptr);
    //     tl.noteLocalTopologyChange(tree, before);
    //
    // Nodes the move links in must hold this likelihood's data
    // (prepareNodeInternalData). Reverting is another local change, declared
    // the same way after the arrays are restored. The declaration is honoured only when the last
    // evaluation (or declaration) saw this tree at stamp `before`, so that a
    // change made elsewhere in between (a reroot from Python, say) is still
    // detected; then the answer is false and the next evaluation checks the
    // whole tree and recomputes every array.
    bool noteLocalTopologyChange(boost::shared_ptr<Tree> tree, std::uint64_t before);

    // Arrays and the edge walk (TreeLikelihoodArrays.cpp).
    void invalidateAwayFromNode(TreeNode& node);
    bool cacheNodeCLAs(TreeNode* node, TreeNode* ignored);
    bool discardNodeCLAs(TreeNode* node, TreeNode* ignored);
    void discardCachedCLAsAwayFromNode(TreeNode* node);
    bool discardNodeCachedCLAs(TreeNode* node, TreeNode* ignored);
    void restoreCachedCLAsAwayFromNode(TreeNode* node);
    bool restoreNodeParentalCLA(TreeNode* node, TreeNode* ignored);
    TreeNode* discardAllCLAs(boost::shared_ptr<Tree> tree);
    CondLikelihoodShPtr getCLAForEdge(TreeNode* node, TreeNode* neighbour);
    CondLikelihoodShPtr getExistingCLAForEdge(TreeNode* node, TreeNode* neighbour) const;
    static bool isValidEdgeCLA(TreeNode* node, TreeNode* neighbour);
    bool debugCheckForUncachedCLAs(boost::shared_ptr<Tree> tree) const;

    // Edge lengths, for the moves.
    void shiftEdgeLength(double f, TreeNode* a, TreeNode* b);
    void swapEdgeLengths(TreeNode* a, TreeNode* b);

    // Transition matrices, kernels and harvest (TreeLikelihoodCalc.cpp).
    void calcTransitionMatrices(unsigned s, double*** P, double t);
    void calcTipTransitionMatrices(unsigned s, double*** T, const std::vector<unsigned>& positions, double t);
    void calcSimTipMatrices(unsigned s, TipData* tip, double t);
    void calcCLATwoTips(CondLikelihood& D, const TipData& tip1, const TipData& tip2);
    void calcCLAOneTip(CondLikelihood& D, const TipData& tip, const InternalData& data, const CondLikelihood& A);
    void calcCLANoTips(CondLikelihood& D, const InternalData& data1, const CondLikelihood& A,
                       const InternalData& data2, const CondLikelihood& B);
    void conditionOnTipChild(CondLikelihood& D, const TipData& tip);
    void conditionOnInternalChild(CondLikelihood& D, const InternalData& data, const CondLikelihood& A);
    void refreshCLA(TreeNode* node, TreeNode* neighbour);
    double harvestEdgeLnL(TreeNode* root, boost::shared_ptr<Tree> tree);
    double harvestLnLFromInternalEdge(TreeNode* node, TreeNode* neighbour);
    double harvestLnLFromRootCLA(TreeNode* node);

    // Simulation (TreeLikelihoodSimulate.cpp).
    void simulateFirst(boost::shared_ptr<SimData> sim, boost::shared_ptr<Tree> tree, boost::shared_ptr<Lot> lot,
                       unsigned nchar);
    void simulate(boost::shared_ptr<SimData> sim, boost::shared_ptr<Tree> tree, boost::shared_ptr<Lot> lot,
                  unsigned nchar);
    void simulateImpl(boost::shared_ptr<SimData> sim, boost::shared_ptr<Tree> tree, boost::shared_ptr<Lot> lot,
                      unsigned nchar, bool refreshMatrices);

private:
    TreeLikelihood(const TreeLikelihood&) = delete;
    TreeLikelihood& operator=(const TreeLikelihood&) = delete;

    typedef std::map<PatternVect, double> PatternCountMap;
    typedef std::map<PatternVect, std::vector<unsigned> > PatternSitesMap;

    void checkSubsetCount() const;
    void checkSubsetIndex(unsigned s, const char* who) const;
    void compressDataMatrix(const NxsCXXDiscreteMatrix& mat, const std::vector<unsigned>& partition);
    void storePattern(std::vector<PatternCountMap>& maps, PatternSitesMap& sites, unsigned subset,
                      const PatternVect& pattern, unsigned site, double weight, bool codon);
    void buildTables(const std::vector<PatternCountMap>& maps, const PatternSitesMap& sites);
    void compressSimData(const SimData& d);
    void buildStateLists(const NxsCXXDiscreteMatrix* mat);
    void buildPatternTables();
    void clearPatterns();
    void checkTipRows(boost::shared_ptr<Tree> tree) const;
    void checkDataFitModel(const char* who) const;
    bool nodeDataFitModel(const TreeNode* nd) const;
    // Evaluation helpers (TreeLikelihoodCalc.cpp).
    bool invalidateEdgeCLA(TreeNode* far, TreeNode* near);
    bool restoreEdgeCLA(TreeNode* far, TreeNode* near);
    bool checkTreeForLikelihood(Tree& tree, const TreeNode* focal);
    void checkTipData(const TreeNode* nd, const std::vector<unsigned>& numPatterns) const;
    void checkInternalData(const TreeNode* nd) const;
    double calcLnLChecked(TreeNode* focal, boost::shared_ptr<Tree> tree);
    bool syncWithModels();
    void recalcRates(bool newData);
    static unsigned countToUnsigned(double x);
    bool prepareEvaluation(const boost::shared_ptr<Tree>& tree);
    void copyTheData(const std::function<void()>& copy);
    void checkSimulationTree(Tree& tree, unsigned nSites);
    std::size_t subsetOffset(unsigned s) const;

    // Scratch space of the evaluation, sized once and reused.
    EdgeWalk walk;
    std::vector<EdgeWalk::Edge> pending;
    std::vector<TreeNode*> nodeScratch;
    std::vector<double> lengthScratch;
    std::vector<double> harvestScratch;

    UnderflowCorrector underflowCorrector;
    TreeNode* likelihoodRoot;
    int likelihoodRootNumber;
    // What the arrays on the nodes were computed with: each subset's model and
    // its time stamp, and the subset relative rates.
    std::vector<std::pair<const Model*, unsigned> > modelStamps;
    std::vector<double> relRatesSeen;
    // The tree of the last evaluation as the last whole-tree check found it:
    // its address (only compared), its owner's control block (which tells a
    // tree since freed from a new one at the same address), its structure
    // stamp, the data copy and the node data sizes the check saw.
    const Tree* checkedTree;
    boost::weak_ptr<Tree> checkedTreeAlive;
    std::uint64_t checkedStamp;
    std::uint64_t checkedDataStamp;
    std::vector<unsigned> checkedRates;
    std::vector<unsigned> checkedStates;
    bool treeChecked;
    bool fullCheckEveryEvaluation;
    // Counts the data copies: tip data carry the count of the copy they were
    // made from.
    std::uint64_t dataStamp;
    std::uint64_t nCLAsComputed;
    CondLikelihoodStorageShPtr claPool;
    bool storeSiteLikes;
    bool noData;
    PartitionModelShPtr partitionModel;
    std::vector<std::vector<double> > rateMeans;
    std::vector<std::vector<double> > rateProbs;
    std::vector<StateList> stateList;
    std::vector<StateListPos> stateListPos;
    unsigned nEvals;
    unsigned nTaxa;
    unsigned nChar;
    boost::shared_ptr<TreeLengthDistribution> treeLengthPrior;
    boost::shared_ptr<TreeLengthDistribution> treeLengthRefDist;
    std::vector<double> patternCounts;
    std::vector<unsigned> subsetFirstPattern;
    std::vector<PatternVect> patterns;
    std::vector<double> siteLikes;
    std::vector<std::vector<unsigned> > patternToSites;
    std::vector<unsigned> charIndexToPatternIndex;
    std::vector<unsigned> constantStates;
    std::vector<unsigned> allMissingSites;
    // States per subset of the models when the data were copied: node data
    // made for other models would misread the codes.
    std::vector<unsigned> dataNumStates;
    std::vector<double> siteUF;
};

typedef boost::shared_ptr<TreeLikelihood> TreeLikelihoodShPtr;

} // namespace velmora

#endif
