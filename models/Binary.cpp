#include "models/Binary.hpp"

#include "models/ModelFormat.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

Binary::Binary() : Model(2), scalingFactor(1.0), fixedScalingFactor(false), kappa(1.0), fixedKappa(false)
{
    stateFreqs = {0.5, 0.5};
    fixedStateFreqs = false;
    stateReprs = {"0", "1"};
}

Binary::~Binary() {}

std::string Binary::getModelName() const
{
    std::string s = "Binary";
    if (pinvarModel)
        s += "+I";
    if (numGammaRates > 1)
        s += "+G";
    return s;
}

void Binary::calcPMat(double** P, double t) const
{
    double mu = (kappa + 1.0) * (kappa + 1.0) * scalingFactor / (2.0 * kappa);
    // A huge or tiny kappa overflows the square (inf/inf, or inf * 0 when s is 0).
    if (!std::isfinite(mu))
        mu = scalingFactor == 0.0 ? 0.0 : scalingFactor * (0.5 * (kappa + 1.0)) * ((kappa + 1.0) / kappa);
    // No change at all (rate 0) stays so on an infinite edge, where 0 * inf is NaN.
    const double x = mu == 0.0 ? 0.0 : -mu * std::max(t, 1e-8);
    const double e = std::exp(x), change = -std::expm1(x);
    const double pi0 = stateFreqs[0], pi1 = stateFreqs[1];
    P[0][0] = pi0 + pi1 * e;
    P[0][1] = pi1 * change;
    P[1][0] = pi0 * change;
    P[1][1] = pi1 + pi0 * e;
}

void Binary::setScalingFactor(double s)
{
    ++timeStamp;
    checkScalingFactor(s);
    scalingFactor = s;
}

// kappa sets the frequencies the likelihood uses, so it counts as a change.
void Binary::setKappa(double k)
{
    ++timeStamp;
    // kappa 0 or -1 divides by zero in the frequencies or in calcPMat.
    if (!(k > 0.0) || !std::isfinite(k))
        throw XLikelihood(modelFormat("kappa must be positive and finite, but %g was supplied", k));
    kappa = k;
    stateFreqs[0] = 1.0 / (k + 1.0);
    stateFreqs[1] = 1.0 - stateFreqs[0];
}

std::string Binary::paramHeader(bool includeHyperparameters) const
{
    return "\t" + subsetKey("scaling_factor") + "\t" + subsetKey("kappa") + "\t" + subsetKey("freq0") + "\t" +
           subsetKey("freq1") + Model::paramHeader(includeHyperparameters);
}

std::string Binary::paramReport(unsigned precision, bool includeHyperparameters) const
{
    const std::string f = reportFormat(precision);
    return modelFormat(f.c_str(), scalingFactor) + modelFormat(f.c_str(), kappa) +
           modelFormat(f.c_str(), stateFreqs[0]) + modelFormat(f.c_str(), stateFreqs[1]) +
           Model::paramReport(precision, includeHyperparameters);
}

double Binary::calcUniformizationLambda() const
{
    return 1.1;
}

double Binary::calcUMat(double** U) const
{
    U[0][0] = U[0][1] = U[1][0] = U[1][1] = 0.0;
    return 1.1;
}

double Binary::calcLMat(double** L) const
{
    L[0][0] = L[0][1] = L[1][0] = L[1][1] = 0.0;
    return 1.1;
}

} // namespace velmora
