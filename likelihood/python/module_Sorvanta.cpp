// Module _Sorvanta: the models, the tree likelihood and the MCMC machinery.
// Classes are registered after their bases, in a fixed order.
#include "converters/PyErrors.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/AdHocDensity.hpp"

#include <boost/python.hpp>

using namespace boost::python;

// The registration functions are declared here by hand because no header offers them. Renaming one
// in its own source leaves this declaration compiling, and the mismatch appears only as an
// unresolved symbol at link time.
void wrap_JointPriorManager();
void wrap_MCMCChainManager();
void wrap_paramVec();
void wrap_MCMCUpdater();
void wrap_EdgeLenParam();
void wrap_KappaParam();
void wrap_GTRRateParam();
void wrap_StateFreqParam();
void wrap_HyperPriorParam();
void wrap_LargetSimonMove();
void wrap_TreeScalerMove();
void wrap_DirichletMove();
void wrap_SubsetRelRatesMove();
void wrap_RelRatesMove();
void wrap_StateFreqMove();
void wrap_EdgeMove();
void wrap_TreeLengthDistribution();
void wrap_NumSum();
void wrap_TopoProbCalculator();
void wrap_FocalTreeTopoProbCalculator();
void wrap_PolytomyTopoPriorCalculator();
void wrap_BushMove();
void wrap_SimData();
void wrap_TreeLikelihood();
void wrap_TipData();
void wrap_InternalData();
void wrap_PartitionModel();
void registerModelClasses();

namespace {

// Boost.Python calls this when an XLikelihood escapes a wrapped function, for instance the one
// thrown by live() for replaced node data. It must leave a Python error set, which it delegates to
// the shared converter.
void translateXLikelihood(const XLikelihood& e)
{
    velmora::python::translateToException(e);
}

// Updater classes: the updater interface, parameters, moves and topology
// prior calculators.
void registerUpdaterClasses()
{
    // Boost.Python looks up a base's Python type while it builds the derived class, so a class
    // that names an unregistered base fails during import, not at compile time.
    wrap_MCMCUpdater();
    wrap_EdgeLenParam();
    wrap_KappaParam();
    wrap_GTRRateParam();
    wrap_StateFreqParam();
    wrap_HyperPriorParam();
    wrap_LargetSimonMove();
    wrap_TreeScalerMove();
    wrap_DirichletMove();
    wrap_SubsetRelRatesMove();
    wrap_RelRatesMove();
    wrap_StateFreqMove();
    wrap_TopoProbCalculator();
    wrap_FocalTreeTopoProbCalculator();
    wrap_PolytomyTopoPriorCalculator();
    wrap_BushMove();
    wrap_EdgeMove();
}

// AdHocDensityBase is registered first, since the updater classes that name it come near the end.
void registerModuleBindings()
{
    // Lets the updater classes name it as their base; no constructor here.
    class_<velmora::AdHocDensity, boost::shared_ptr<velmora::AdHocDensity>, boost::noncopyable>("AdHocDensityBase",
                                                                                               no_init);
    wrap_JointPriorManager();
    wrap_MCMCChainManager();
    wrap_paramVec();
    wrap_SimData();
    wrap_PartitionModel();
    wrap_TreeLengthDistribution();
    wrap_NumSum();
    wrap_TreeLikelihood();
    wrap_TipData();
    wrap_InternalData();
    registerModelClasses();
    registerUpdaterClasses();
    register_exception_translator<XLikelihood>(&translateXLikelihood);
}

} // namespace

// The macro defines the init function that Python looks up by name, so _Sorvanta must match the
// extension's file name.
BOOST_PYTHON_MODULE(_Sorvanta)
{
    registerModuleBindings();
}
