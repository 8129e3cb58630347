#include "models/MCMCLinks.hpp"

#include "mcmc/JointPriorManager.hpp"
#include "models/XLikelihood.hpp"

#include <boost/make_shared.hpp>

// The updater operations stay placeholders until the updater classes exist: no
// model holds an updater before createParameters, so they are unreachable, and
// if one were reached it fails loudly rather than dropping a change.
namespace velmora {

namespace {
[[noreturn]] void unavailable(const char* what)
{
    throw XLikelihood(std::string(what) + " is not available: the MCMC updaters are not built yet");
}
} // namespace

void fixUpdater(MCMCUpdater&) { unavailable("fixing an MCMC parameter"); }
void freeUpdater(MCMCUpdater&) { unavailable("freeing an MCMC parameter"); }
void sendUpdaterValueToModel(MCMCUpdater&, double) { unavailable("setting an MCMC parameter"); }
std::string getUpdaterName(const MCMCUpdater&) { unavailable("the name of an MCMC parameter"); }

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
    return boost::make_shared<JointPriorManager>();
}

} // namespace velmora
