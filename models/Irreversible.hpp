/*
 * Declares a two-state model with one rate and a direction flag, which together decide the
 * transition matrix. The direction is chosen through two methods and not by setting the flag
 * alone, since the frequencies have to change with it.
 */
#ifndef VELMORA_MODELS_IRREVERSIBLE_HPP
#define VELMORA_MODELS_IRREVERSIBLE_HPP

#include "models/Model.hpp"

namespace velmora {

// Two-state model ("0", "1") that changes in one direction only: losses (1 to 0)
// or gains (0 to 1), at the rate of its scaling factor.
class Irreversible : public Model {
public:
    Irreversible();
    Irreversible(const Irreversible&) = default;
    ~Irreversible() override;

    std::string getModelName() const override;
    void calcPMat(double** P, double t) const override;
    double calcUniformizationLambda() const override;
    double calcLMat(double** L) const override;
    double calcUMat(double** U) const override;

    // Only the flag changes here; no updater is told, in contrast to HKY::fixKappa.
    void fixScalingFactor() { fixedScalingFactor = true; }
    void freeScalingFactor() { fixedScalingFactor = false; }
    bool scalingFactorFixed() const { return fixedScalingFactor; }
    double getScalingFactor() const { return scalingFactor; }
    // Accepts 0, which means no change at all; negative, infinite and NaN values throw.
    void setScalingFactor(double s);
    ProbDistShPtr getScalingFactorPrior() const { return scalingFactorPrior; }
    void setScalingFactorPrior(ProbDistShPtr d) { scalingFactorPrior = d; }

    void setGainOnly();
    void setLossOnly();
    bool isLossOnly() const { return lossOnly; }

private:
    ProbDistShPtr scalingFactorPrior;
    double scalingFactor;
    bool fixedScalingFactor;
    bool lossOnly;
};

typedef boost::shared_ptr<Irreversible> IrreversibleShPtr;

} // namespace velmora

#endif
