#ifndef VELMORA_MODELS_MCMCLINKS_HPP
#define VELMORA_MODELS_MCMCLINKS_HPP

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

// What the models need of the MCMC code (updaters and the joint prior manager).
// The models core is linked before the MCMC core, so every call from a model
// into it goes through these few functions, defined in MCMCLinks.cpp, and
// through createParameters, defined in ModelParameters.cpp.
namespace velmora {

class Tree;
class MCMCUpdater;
class JointPriorManager;
class TreeLengthDistribution;

void fixUpdater(MCMCUpdater& u);
void freeUpdater(MCMCUpdater& u);
void sendUpdaterValueToModel(MCMCUpdater& u, double v);
std::string getUpdaterName(const MCMCUpdater& u);

void reportUnivariateModified(JointPriorManager& jpm, const std::string& key, double v);
void reportMultivariateModified(JointPriorManager& jpm, const std::string& key, const std::vector<double>& v);
void reportEdgeLenHyperparamModified(JointPriorManager& jpm, const std::string& key,
                                     boost::shared_ptr<Tree> tree, double v);
boost::shared_ptr<JointPriorManager> newJointPriorManager();

} // namespace velmora

#endif
