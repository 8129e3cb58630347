#ifndef VELMORA_LIKELIHOOD_UNDERFLOWCORRECTOR_HPP
#define VELMORA_LIKELIHOOD_UNDERFLOWCORRECTOR_HPP

#include "likelihood/CondLikelihood.hpp"

#include <vector>

namespace velmora {

// Rescales conditional likelihood arrays by integer powers of e once enough
// edges lie below them, recording each pattern's exponent in the array.
class UnderflowCorrector {
public:
    UnderflowCorrector();

    void clear();
    void setDimensions(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                       const std::vector<unsigned>& states);
    bool isOn() const { return totalPatterns > 0; }

    void setTriggerEdges(unsigned n) { triggerEdges = n; }
    unsigned getTriggerEdges() const { return triggerEdges; }
    double getCorrectToValue() const { return correctToValue; }
    void setCorrectToValue(double v) { correctToValue = v; }

    // After a kernel wrote D from left and right (see the likelihood kernels).
    void correct(CondLikelihood& D, const CondLikelihood& left, const CondLikelihood& right,
                 const std::vector<double>& counts, bool multiplying);
    void resetCLA(CondLikelihood& D) const;
    double getCorrection(unsigned g, const CondLikelihood& C) const;

private:
    void rescale(CondLikelihood& D);

    std::vector<unsigned> numRates;
    std::vector<unsigned> numPatterns;
    std::vector<unsigned> numStates;
    unsigned totalPatterns;
    unsigned triggerEdges;
    double correctToValue;
    std::vector<double> patternMaxima;
    // Per pattern, the factor e^t of a rescaling (applied in two halves,
    // firstFactors then secondFactors, where e^t alone would overflow).
    std::vector<double> firstFactors;
    std::vector<double> secondFactors;
};

} // namespace velmora

#endif
