#include "models/MCMCLinks.hpp"

#include "models/XLikelihood.hpp"

// Placeholders until the MCMC core is linked with the models core: they are
// unreachable today (no model holds an updater or a joint prior manager), and
// if one were reached it fails loudly rather than dropping a prior report.
namespace velmora {

namespace {
[[noreturn]] void unavailable(const char* what)
{
    throw XLikelihood(std::string(what) + " is not available: the MCMC code is not linked with the models");
}
} // namespace

void fixUpdater(MCMCUpdater&) { unavailable("fixing an MCMC parameter"); }
void freeUpdater(MCMCUpdater&) { unavailable("freeing an MCMC parameter"); }
void sendUpdaterValueToModel(MCMCUpdater&, double) { unavailable("setting an MCMC parameter"); }
std::string getUpdaterName(const MCMCUpdater&) { unavailable("the name of an MCMC parameter"); }

void reportUnivariateModified(JointPriorManager&, const std::string&, double)
{
    unavailable("reporting to the joint prior manager");
}
void reportMultivariateModified(JointPriorManager&, const std::string&, const std::vector<double>&)
{
    unavailable("reporting to the joint prior manager");
}
void reportEdgeLenHyperparamModified(JointPriorManager&, const std::string&, boost::shared_ptr<Tree>, double)
{
    unavailable("reporting to the joint prior manager");
}
boost::shared_ptr<JointPriorManager> newJointPriorManager() { unavailable("a joint prior manager"); }

} // namespace velmora
