/*
 * Exposes three of the model parameters to Python, each with two bases, the updater class and
 * AdHocDensity, that must be registered first.
 */
#include "mcmc/ModelParams.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::AdHocDensity;
using velmora::MCMCUpdater;

// OmegaParam, PinvarParam and DiscreteGammaShapeParam have no Python class:
// they reach Python as MCMCUpdaterBase.
void wrap_KappaParam()
{
    using velmora::KappaParam;
    class_<KappaParam, boost::shared_ptr<KappaParam>, bases<MCMCUpdater, AdHocDensity>, boost::noncopyable>(
        "KappaParam", init<>());
}

void wrap_GTRRateParam()
{
    using velmora::GTRRateParam;
    // The constructor needs an unsigned argument, so calling it from Python with none, or with a
    // negative number, raises an error.
    class_<GTRRateParam, boost::shared_ptr<GTRRateParam>, bases<MCMCUpdater, AdHocDensity>, boost::noncopyable>(
        "GTRRateParam", init<unsigned>());
}

void wrap_StateFreqParam()
{
    using velmora::StateFreqParam;
    class_<StateFreqParam, boost::shared_ptr<StateFreqParam>, bases<MCMCUpdater, AdHocDensity>, boost::noncopyable>(
        "StateFreqParam", init<unsigned>());
}
