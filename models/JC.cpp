/*
 * Fills the transition matrix from one exponential of the edge length, with one value for the
 * diagonal and one for the rest. The uniformisation matrices use a rate of 1/3 to each other
 * state, so the rate of leaving is 1 and lambda, at 1.1, lies just above it.
 */
#include "models/JC.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

JC::JC() : Model(4)
{
    stateReprs = {"A", "C", "G", "T"};
}

JC::~JC() {}

std::string JC::getModelName() const
{
    std::string s = "JC69";
    if (pinvarModel)
        s += "+I";
    if (numGammaRates > 1)
        s += "+G";
    return s;
}

void JC::calcPMat(double** P, double t) const
{
    // 1 - e, not formed by subtraction: it is all there is of a short edge.
    const double em = std::expm1(-4.0 / 3.0 * std::max(t, 1e-8));
    // For t = 0.3, em is about -0.3297, giving 0.7527 on the diagonal and 0.0824 elsewhere; a row
    // sums to 1.
    const double same = 1.0 + 0.75 * em;
    const double diff = -0.25 * em;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            P[i][j] = i == j ? same : diff;
}

double JC::calcUniformizationLambda() const
{
    return 1.1;
}

double JC::calcUMat(double** U) const
{
    const double lambda = 1.1;
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            U[i][j] = i == j ? 1.0 - 1.0 / lambda : (1.0 / 3.0) / lambda;
    return lambda;
}

double JC::calcLMat(double** L) const
{
    const double lambda = calcUniformizationLambda();
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            L[i][j] = i == j ? std::log(lambda - 1.0) : std::log(1.0 / 3.0);
    return lambda;
}

} // namespace velmora
