/*
 * Passes each call on to one method of an updater or of the joint prior manager, whose headers are
 * included here. The functions take the object by reference, so the caller tests its pointer
 * first, as Model::setUpdaterFixed does.
 */
#include "models/MCMCLinks.hpp"

#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCUpdater.hpp"

#include <boost/make_shared.hpp>

namespace velmora {

void fixUpdater(MCMCUpdater& u)
{
    u.fixParameter();
}

void freeUpdater(MCMCUpdater& u)
{
    u.freeParameter();
}

void sendUpdaterValueToModel(MCMCUpdater& u, double v)
{
    u.sendCurrValueToModel(v);
}

std::string getUpdaterName(const MCMCUpdater& u)
{
    return u.getName();
}

void reportUnivariateModified(JointPriorManager& jpm, const std::string& key, double v)
{
    jpm.univariateModified(key, v);
}

void reportMultivariateModified(JointPriorManager& jpm, const std::string& key, const std::vector<double>& v)
{
    jpm.multivariateModified(key, v);
}

void reportEdgeLenHyperparamModified(JointPriorManager& jpm, const std::string& key, boost::shared_ptr<Tree> tree,
                                     double v)
{
    jpm.edgeLenHyperparamModified(key, tree, v);
}

boost::shared_ptr<JointPriorManager> newJointPriorManager()
{
    // make_shared needs the full class; the pointer carries its own deleter, so code that merely
    // holds it can do with the forward declaration.
    return boost::make_shared<JointPriorManager>();
}

} // namespace velmora
