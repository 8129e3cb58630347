/*
 * Declares a two-state model on top of Model that adds a scaling factor and kappa, each with a
 * value, a prior and a fixed flag. Setting kappa also rewrites the two state frequencies, and
 * calcPMat reads kappa, the scaling factor and those frequencies afresh at each call, so no
 * derived rate needs refreshing after a setter.
 */
#ifndef VELMORA_MODELS_BINARY_HPP
#define VELMORA_MODELS_BINARY_HPP

#include "models/Model.hpp"

namespace velmora {

// Reversible two-state model ("0", "1") whose stationary frequencies follow from
// the rate ratio kappa; the scaling factor is the expected number of changes per
// unit time.
class Binary : public Model {
public:
    Binary();
    Binary(const Binary&) = default;
    ~Binary() override;

    std::string getModelName() const override;
    void calcPMat(double** P, double t) const override;
    std::string paramHeader(bool includeHyperparameters = true) const override;
    std::string paramReport(unsigned precision, bool includeHyperparameters) const override;
    double calcUniformizationLambda() const override;
    double calcLMat(double** L) const override;
    double calcUMat(double** U) const override;

    void fixScalingFactor() { fixedScalingFactor = true; }
    void freeScalingFactor() { fixedScalingFactor = false; }
    bool scalingFactorFixed() const { return fixedScalingFactor; }
    double getScalingFactor() const { return scalingFactor; }
    void setScalingFactor(double s);
    ProbDistShPtr getScalingFactorPrior() const { return scalingFactorPrior; }
    void setScalingFactorPrior(ProbDistShPtr d) { scalingFactorPrior = d; }

    void fixKappa() { fixedKappa = true; }
    void freeKappa() { fixedKappa = false; }
    bool kappaFixed() const { return fixedKappa; }
    double getKappa() const { return kappa; }
    // Refuses values that are not positive and finite, then sets the first frequency to 1 / (k +
    // 1) and the second to the rest: k = 3 gives 0.25 and 0.75.
    void setKappa(double k);
    ProbDistShPtr getKappaPrior() const { return kappaPrior; }
    void setKappaPrior(ProbDistShPtr d) { kappaPrior = d; }

private:
    ProbDistShPtr scalingFactorPrior;
    double scalingFactor;
    bool fixedScalingFactor;
    ProbDistShPtr kappaPrior;
    double kappa;
    bool fixedKappa;
};

typedef boost::shared_ptr<Binary> BinaryShPtr;

} // namespace velmora

#endif
