// A model that fails while an array is being computed leaves no array
// behind that the next evaluation would take for valid.

#include <gtest/gtest.h>

#include "likelihood/SimData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "models/JC.hpp"
#include "models/PartitionModel.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"

using namespace velmora;

namespace {

// Refuses the transition matrices of long edges while told to.
struct RefusingJC : JC {
    mutable bool refuse = false;
    void calcPMat(double** P, double t) const override
    {
        if (refuse && t > 0.25)
            throw XLikelihood("refused");
        JC::calcPMat(P, t);
    }
};

} // namespace

TEST(KernelFailure, AnArrayLeftHalfComputedIsNotReused)
{
    boost::shared_ptr<RefusingJC> model(new RefusingJC());
    PartitionModelShPtr pm(new PartitionModel());
    pm->addModel(model);
    TreeLikelihood tl(pm);
    boost::shared_ptr<Tree> tree(new Tree());
    tree->buildFromString("(0:0.1,(1:0.2,(4:0.15,5:0.3):0.3):0.05,(2:0.05,3:0.3):0.07)", true);
    boost::shared_ptr<SimData> sim(new SimData());
    boost::shared_ptr<Lot> lot(new Lot(3));
    tl.prepareForSimulation(tree);
    tl.simulateFirst(sim, tree, lot, 200);
    tl.copyDataFromSimData(sim);
    tl.prepareForLikelihood(tree);
    const double before = tl.calcLnL(tree);

    model->refuse = true;
    tl.setLikelihoodRoot(nullptr);
    EXPECT_THROW(tl.calcLnL(tree), XLikelihood);
    model->refuse = false;
    EXPECT_EQ(tl.calcLnL(tree), before);
}
