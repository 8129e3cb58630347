#ifndef VELMORA_MODELS_JC_HPP
#define VELMORA_MODELS_JC_HPP

#include "models/Model.hpp"

namespace velmora {

// Jukes-Cantor (1969): four nucleotides, equal rates; the frequencies do not
// enter the transition probabilities.
class JC : public Model {
public:
    JC();
    JC(const JC&) = default;
    ~JC() override;

    std::string getModelName() const override;
    void calcPMat(double** P, double t) const override;
    double calcUniformizationLambda() const override;
    double calcLMat(double** L) const override;
    double calcUMat(double** U) const override;
};

typedef boost::shared_ptr<JC> JCShPtr;

} // namespace velmora

#endif
