// The models' MCMC parameters: each model makes its updaters, names them by
// their keys, gives them their priors and registers their prior terms with the
// joint prior manager. With MCMCLinks.cpp this is where the models reach into
// the MCMC code.
//
// Every term is registered at the value the model holds now (and every
// starting value is that value), so that the joint prior is right from the
// first cycle. A hyperparameter starts at the mean of the edge-length prior it
// governs: registering it sets that prior's mean, so any other value would
// change the edge-length prior the caller chose.

#include "mcmc/EdgeLenParams.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/ModelParams.hpp"
#include "models/Codon.hpp"
#include "models/GTR.hpp"
#include "models/HKY.hpp"
#include "models/ModelFormat.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>

namespace velmora {

namespace {

// Name, tree and prior of a new updater; fixed when the model says so.
void setUp(MCMCUpdater& u, const std::string& key, const boost::shared_ptr<Tree>& tree, ProbDistShPtr prior,
           bool fixed)
{
    u.setName(key);
    u.setTree(tree);
    u.setPrior(prior);
    // The model's fix flag is copied into the updater here, when it is made.
    if (fixed)
        u.fixParameter();
}

// A univariate parameter at value x, its term registered under its key.
void addScalar(const Model::UpdaterShPtr& u, const std::string& key, double x, ProbDistShPtr prior, bool fixed,
               JointPriorManager& jpm, const boost::shared_ptr<Tree>& tree, Model::UpdaterVect& out)
{
    // The same x goes to the updater and to the prior manager, so the chain's start and the
    // registered prior term agree. The key is shared too, which is how a later report from the
    // updater can be matched with its term.
    setUp(*u, key, tree, prior, fixed);
    u->setStartingValue(x);
    jpm.addUnivariateDistribution(key, prior, x);
    out.push_back(u);
}

// One parameter per (unnormalised) state frequency, named by names.
void addFreqParams(const Model& m, const std::vector<std::string>& names, ProbDistShPtr prior, bool fixed,
                   JointPriorManager& jpm, const boost::shared_ptr<Tree>& tree, Model::UpdaterVect& freqParams,
                   Model::UpdaterVect& out)
{
    // The position in names is also the frequency index, so names must follow the model's state
    // order and be no longer than the number of states.
    for (unsigned i = 0; i < names.size(); ++i) {
        Model::UpdaterShPtr f = boost::make_shared<StateFreqParam>(i);
        addScalar(f, names[i], m.getStateFreqUnnorm(i), prior, fixed, jpm, tree, out);
        // The same updater object goes into two lists: out, through addScalar, for the caller, and
        // freqParams, which the model keeps for itself.
        freqParams.push_back(f);
    }
}

// Scales the values to sum to 1 and leaves the argument as it was: 1, 1, 2 becomes 0.25, 0.25,
// 0.5. When the sum is not positive, as for an empty vector or all zeros, the values come back
// unscaled, which avoids dividing by zero.
std::vector<double> normalised(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x;
    std::vector<double> w(v);
    if (s > 0.0)
        for (double& x : w)
            x /= s;
    return w;
}

} // namespace

// Makes the parameters common to the models: edge lengths and their hyperparameters for the first
// subset, then gamma shape and pinvar for each subset that uses them. The overrides in HKY, GTR
// and Codon call this first, because it stores the subset index that their own keys are built
// from. The new updaters are appended to the caller's lists.
void Model::createParameters(boost::shared_ptr<JointPriorManager> jpm, boost::shared_ptr<Tree> tree,
                             UpdaterVect& edgeLens, UpdaterVect& hypers, UpdaterVect& modelParams, int subset)
{
    if (!jpm)
        throw XLikelihood("createParameters needs a joint prior manager, but None was given");
    jointPriorManager = jpm;
    // Must be set before any key is made, since keys carry this index plus one. A negative subset
    // counts as 0, so it also gets the edge-length parameters below.
    subsetIndex = std::max(subset, 0);
    // Edge-length keys carry no subset number, so these parameters are made for the first subset
    // alone; making them again for a later one would register the same keys twice.
    if (subsetIndex == 0) {
        if (!tree)
            throw XLikelihood("createParameters needs a tree, but None was given");
        // The mean of the governed prior (0.1 when it has none that is positive).
        auto hyperStart = [](const ProbDistShPtr& governed) {
            const double m = governed ? governed->getMean() : 0.1;
            // The first test also turns away NaN, the second an infinite mean. A prior with mean
            // 0.2 starts its hyperparameter at 0.2, one with an infinite mean at 0.1.
            return m > 0.0 && std::isfinite(m) ? m : 0.1;
        };
        auto addHyper = [&](int which, const char* key, const ProbDistShPtr& governed,
                            boost::shared_ptr<EdgeLenMasterParam> master) {
            boost::shared_ptr<HyperPriorParam> h = boost::make_shared<HyperPriorParam>(which);
            const double x = hyperStart(governed);
            (which == 1 ? internalEdgelenHyperparam : externalEdgelenHyperparam) = x;
            setUp(*h, key, tree, edgeLenHyperPrior, fixedEdgeLenHyperParam);
            h->setStartingValue(x);
            jpm->addEdgelenHyperprior(key, edgeLenHyperPrior, tree, x);
            // Only the master-parameter branch has a master to link; the edge-specific branch
            // passes a null pointer.
            if (master)
                h->setEdgeLenMasterParam(master);
            hypers.push_back(h);
        };
        if (treeLengthPrior)
            jpm->addTreeLengthDistribution("tree_length", treeLengthPrior, tree);
        if (edgeSpecificParams) {
            int k = 0;
            TreeNode* top = tree->getFirstPreorder();
            // The first node in preorder gets no parameter: the walk begins at its successor. A
            // tree without nodes gives no parameters, and k numbers the edges from 0 in walk
            // order.
            for (TreeNode* nd = top ? top->getNextPreorder() : nullptr; nd; nd = nd->getNextPreorder()) {
                boost::shared_ptr<EdgeLenParam> p = boost::make_shared<EdgeLenParam>(k++);
                p->setTreeNode(nd);
                p->setStartingValue(nd->getEdgeLen());
                p->setTree(tree);
                // The subroot's edge is classed as external even when the subroot has children, so
                // it takes the extedge_ key and the external prior.
                const bool internalEdge = nd->isInternal() && !nd->isSubroot();
                const std::string key = modelFormat(internalEdge ? "intedge_%u" : "extedge_%u", nd->getNodeNumber());
                // Under a tree length prior the edges are already covered by the tree_length term.
                // Giving each one its own prior term as well would count the edge lengths twice in
                // the joint prior.
                if (!treeLengthPrior) {
                    ProbDistShPtr prior = internalEdge ? internalEdgeLenPrior : externalEdgeLenPrior;
                    p->setPrior(prior);
                    jpm->addUnivariateDistribution(key, prior, nd->getEdgeLen());
                }
                p->setName(key);
                if (fixedEdgeLengths)
                    p->fixParameter();
                edgeLens.push_back(p);
            }
            // A hyperparameter governs the mean of an edge-length prior, and under a tree length
            // prior no such prior is in force, so none is made.
            if (edgeLenHyperPrior && !treeLengthPrior) {
                if (separateIntExtEdgeLenPriors) {
                    addHyper(1, "internal_hyper", internalEdgeLenPrior, boost::shared_ptr<EdgeLenMasterParam>());
                    addHyper(2, "external_hyper", externalEdgeLenPrior, boost::shared_ptr<EdgeLenMasterParam>());
                } else {
                    addHyper(0, "edgelen_hyper", externalEdgeLenPrior, boost::shared_ptr<EdgeLenMasterParam>());
                }
            }
        } else if (!treeLengthPrior) {
            // Makes one updater that stands for a whole class of edges, and returns it so that
            // addHyper can link to it. The prior term is left to the caller, because a single
            // master may need two terms.
            auto addMaster = [&](int edgeClass, const char* key, const ProbDistShPtr& prior) {
                boost::shared_ptr<EdgeLenMasterParam> m = boost::make_shared<EdgeLenMasterParam>(edgeClass);
                setUp(*m, key, tree, prior, fixedEdgeLengths);
                edgeLens.push_back(m);
                return m;
            };
            if (separateIntExtEdgeLenPriors) {
                boost::shared_ptr<EdgeLenMasterParam> ext = addMaster(1, "external_edgelen", externalEdgeLenPrior);
                jpm->addExternalEdgelenDistribution("external_edgelen", externalEdgeLenPrior, tree);
                if (edgeLenHyperPrior)
                    addHyper(2, "external_hyper", externalEdgeLenPrior, ext);
                boost::shared_ptr<EdgeLenMasterParam> in = addMaster(0, "internal_edgelen", internalEdgeLenPrior);
                jpm->addInternalEdgelenDistribution("internal_edgelen", internalEdgeLenPrior, tree);
                if (edgeLenHyperPrior)
                    addHyper(1, "internal_hyper", internalEdgeLenPrior, in);
            } else {
                // One master covers both classes here, yet two terms are registered, one for each
                // class. Both use the external prior; the internal one plays no part in this case.
                boost::shared_ptr<EdgeLenMasterParam> all = addMaster(2, "master_edgelen", externalEdgeLenPrior);
                jpm->addExternalEdgelenDistribution("external_edgelen", externalEdgeLenPrior, tree);
                jpm->addInternalEdgelenDistribution("internal_edgelen", externalEdgeLenPrior, tree);
                if (edgeLenHyperPrior)
                    addHyper(0, "edgelen_hyper", externalEdgeLenPrior, all);
            }
        }
        // The model keeps copies of the lists, but the pointers are shared, so a change made to an
        // updater through either list is seen by both.
        edgeLenParams = edgeLens;
        edgeLenHyperParams = hypers;
    }
    // With a single rate category there is no variation among rates for the shape to act on, so no
    // parameter is made.
    if (numGammaRates > 1) {
        gammaShapeParam = boost::make_shared<DiscreteGammaShapeParam>();
        addScalar(gammaShapeParam, subsetKey("gamma_shape"), gammaShape, gammaShapePrior, fixedShape, *jpm, tree,
                  modelParams);
    }
    if (pinvarModel) {
        pinvarParam = boost::make_shared<PinvarParam>();
        addScalar(pinvarParam, subsetKey("pinvar"), pinvar, pinvarPrior, fixedPinvar, *jpm, tree, modelParams);
    }
}

void Model::reportPriorTerms(JointPriorManager& jpm, const std::set<std::string>& reported) const
{
    // The terms were registered with the manager given to createParameters, so for a different one
    // there is nothing to update.
    if (jointPriorManager.get() != &jpm)
        return;
    const std::string freqs = subsetKey("state_freqs");
    if (!reported.count(freqs))
        jpm.multivariateModified(freqs, stateFreqs);
    const std::string rates = subsetKey("relrates");
    // Only a GTR model registers a relrates term. The rates are normalised just as they were at
    // registration, so the prior sees the same scale: 1, 4, 1, 1, 4, 1 is reported as twelfths,
    // 1/12, 4/12 and so on.
    if (const GTR* g = dynamic_cast<const GTR*>(this))
        if (!reported.count(rates))
            jpm.multivariateModified(rates, normalised(g->getRelRates()));
}

void HKY::createParameters(boost::shared_ptr<JointPriorManager> jpm, boost::shared_ptr<Tree> tree,
                           UpdaterVect& edgeLens, UpdaterVect& hypers, UpdaterVect& modelParams, int subset)
{
    Model::createParameters(jpm, tree, edgeLens, hypers, modelParams, subset);
    // Emptied first so that a repeated call does not double the names.
    freqParamNames.clear();
    for (const char* f : {"freqA", "freqC", "freqG", "freqT"})
        freqParamNames.push_back(subsetKey(f));
    kappaParam = boost::make_shared<KappaParam>();
    addScalar(kappaParam, subsetKey("kappa"), kappa, kappaPrior, fixedKappa, *jpm, tree, modelParams);
    // With a per-frequency prior, each unnormalised frequency becomes a scalar parameter with its
    // own term. Otherwise the frequencies get a single multivariate term on their normalised
    // values, and no updater is made for them here.
    if (stateFreqParamPrior)
        addFreqParams(*this, freqParamNames, stateFreqParamPrior, fixedStateFreqs, *jpm, tree, freqParams, modelParams);
    else
        jpm->addMultivariateDistribution(subsetKey("state_freqs"), stateFreqPrior, stateFreqs);
}

void GTR::createParameters(boost::shared_ptr<JointPriorManager> jpm, boost::shared_ptr<Tree> tree,
                           UpdaterVect& edgeLens, UpdaterVect& hypers, UpdaterVect& modelParams, int subset)
{
    Model::createParameters(jpm, tree, edgeLens, hypers, modelParams, subset);
    relRateParamNames.clear();
    // The order matters: index k below picks the name, the rate and the GTRRateParam alike, so
    // these names must line up with relRates.
    for (const char* r : {"rAC", "rAG", "rAT", "rCG", "rCT", "rGT"})
        relRateParamNames.push_back(subsetKey(r));
    freqParamNames.clear();
    for (const char* f : {"freqA", "freqC", "freqG", "freqT"})
        freqParamNames.push_back(subsetKey(f));
    if (relRateParamPrior) {
        for (unsigned k = 0; k < 6; ++k) {
            UpdaterShPtr r = boost::make_shared<GTRRateParam>(k);
            addScalar(r, relRateParamNames[k], relRates[k], relRateParamPrior, fixedRelRates, *jpm, tree,
                      modelParams);
            relRateParams.push_back(r);
        }
    } else {
        // The joint prior on the rates is evaluated on proportions, so they are scaled to sum to 1
        // for the term while relRates itself stays unscaled.
        jpm->addMultivariateDistribution(subsetKey("relrates"), relRatePrior, normalised(relRates));
    }
    if (stateFreqParamPrior)
        addFreqParams(*this, freqParamNames, stateFreqParamPrior, fixedStateFreqs, *jpm, tree, freqParams, modelParams);
    else
        jpm->addMultivariateDistribution(subsetKey("state_freqs"), stateFreqPrior, stateFreqs);
}

void Codon::createParameters(boost::shared_ptr<JointPriorManager> jpm, boost::shared_ptr<Tree> tree,
                             UpdaterVect& edgeLens, UpdaterVect& hypers, UpdaterVect& modelParams, int subset)
{
    Model::createParameters(jpm, tree, edgeLens, hypers, modelParams, subset);
    kappaParam = boost::make_shared<KappaParam>();
    addScalar(kappaParam, subsetKey("kappa"), kappa, kappaPrior, fixedKappa, *jpm, tree, modelParams);
    omegaParam = boost::make_shared<OmegaParam>();
    addScalar(omegaParam, subsetKey("omega"), omega, omegaPrior, fixedOmega, *jpm, tree, modelParams);
    freqParamNames.clear();
    // One name per state, in state order, so that the index in addFreqParams matches the
    // frequency. A state written AAA in subset 0 is named 1_freqAAA.
    for (const std::string& c : stateReprs)
        freqParamNames.push_back(modelFormat("%d_freq%s", subsetNumber(), c.c_str()));
    if (stateFreqParamPrior)
        addFreqParams(*this, freqParamNames, stateFreqParamPrior, fixedStateFreqs, *jpm, tree, freqParams, modelParams);
    else
        jpm->addMultivariateDistribution(subsetKey("state_freqs"), stateFreqPrior, stateFreqs);
}

} // namespace velmora
