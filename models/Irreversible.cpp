/*
 * Models a character that can change in one direction only, so the transition matrix needs a
 * single exponential: the state that can be left is kept with probability exp(-rate * t), and the
 * other is never left. The direction methods set the flag and the frequencies together, with the
 * whole frequency on the state that can still change.
 */
#include "models/Irreversible.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

Irreversible::Irreversible() : Model(2), scalingFactor(1.0), fixedScalingFactor(true), lossOnly(true)
{
    // The frequencies follow from the direction, so they start out fixed.
    fixedStateFreqs = true;
    setLossOnly();
    stateReprs = {"0", "1"};
}

Irreversible::~Irreversible() {}

std::string Irreversible::getModelName() const
{
    std::string s = "Irreversible";
    s += lossOnly ? "Loss" : "Gain";
    if (pinvarModel)
        s += "+I";
    if (numGammaRates > 1)
        s += "+G";
    return s;
}

void Irreversible::calcPMat(double** P, double t) const
{
    // No change at all (rate 0) stays so on an infinite edge, where 0 * inf is NaN.
    const double x = scalingFactor == 0.0 ? 0.0 : -scalingFactor * std::max(t, 1e-8);
    // With rate 1 and t = 0.1 these are about 0.9048 and 0.0952; expm1 keeps the digits of a small
    // change that 1 - e would lose.
    const double e = std::exp(x), change = -std::expm1(x);
    if (lossOnly) {
        P[0][0] = 1.0;
        P[0][1] = 0.0;
        P[1][0] = change;
        P[1][1] = e;
    } else {
        P[0][0] = e;
        P[0][1] = change;
        P[1][0] = 0.0;
        P[1][1] = 1.0;
    }
}

void Irreversible::setScalingFactor(double s)
{
    ++timeStamp;
    checkScalingFactor(s);
    scalingFactor = s;
}

void Irreversible::setLossOnly()
{
    lossOnly = true;
    setStateFreqsUnnorm(std::vector<double>{0.0, 1.0});
}

void Irreversible::setGainOnly()
{
    lossOnly = false;
    setStateFreqsUnnorm(std::vector<double>{1.0, 0.0});
}

double Irreversible::calcUniformizationLambda() const
{
    return 1.1;
}

double Irreversible::calcUMat(double** U) const
{
    U[0][0] = U[0][1] = U[1][0] = U[1][1] = 0.0;
    return 1.1;
}

double Irreversible::calcLMat(double** L) const
{
    L[0][0] = L[0][1] = L[1][0] = L[1][1] = 0.0;
    return 1.1;
}

} // namespace velmora
