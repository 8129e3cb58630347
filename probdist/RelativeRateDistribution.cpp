/*
 * Models rates obtained by dividing each coordinate of a Dirichlet vector by its subset
 * proportion, so that the rates weighted by the proportions add up to 1. Moments, draws and
 * densities work from the base class's Dirichlet parameters and convert with the proportions,
 * which are validated each time they are fetched. The proportions sit behind a pointer that copies
 * share. paramSum caches the parameter total and has to be refreshed when the parameters change.
 */
#include "probdist/RelativeRateDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"

#include <cmath>

namespace velmora {

namespace {
std::string joinFormatted(const std::vector<double>& v)
{
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i)
        s += formatDescription(i == 0 ? "%#.5f" : ",%#.5f", v[i]);
    return s;
}
} // namespace

RelativeRateDistribution::RelativeRateDistribution()
    : dim(2), subsetProportions(new SubsetProportions()), paramSum(2.0)
{
    subsetProportions->setSubsetProportions(std::vector<double>{0.5, 0.5});
}

// c holds the Dirichlet parameters and p the proportions, and their lengths must match. paramSumOf
// can be called in the initializer list because the base has already been built from c.
RelativeRateDistribution::RelativeRateDistribution(const std::vector<double>& c, const std::vector<double>& p)
    : DirichletDistribution(c), dim(static_cast<unsigned>(c.size())), subsetProportions(new SubsetProportions()),
      paramSum(paramSumOf())
{
    if (p.size() != c.size())
        throw XProbDist(formatDescription("Proportions vector supplied to RelativeRateDistribution has dimension %zu "
                                          "but the parameter vector has dimension %zu",
                                          p.size(), c.size()));
    subsetProportions->setSubsetProportions(p);
}

// The proportions object is shared, not duplicated: a change made inside it shows in both
// distributions, while setSubsetProportions re-points only the one it is called on.
RelativeRateDistribution::RelativeRateDistribution(const RelativeRateDistribution& other)
    : DirichletDistribution(other), dim(other.dim), subsetProportions(other.subsetProportions),
      paramSum(other.paramSum)
{
}

RelativeRateDistribution& RelativeRateDistribution::operator=(const RelativeRateDistribution& other)
{
    if (this != &other) {
        DirichletDistribution::operator=(other);
        dim = other.dim;
        subsetProportions = other.subsetProportions;
        paramSum = other.paramSum;
    }
    return *this;
}

RelativeRateDistribution::~RelativeRateDistribution() {}

RelativeRateDistribution* RelativeRateDistribution::clone() const
{
    return new RelativeRateDistribution(*this);
}

RelativeRateDistribution* RelativeRateDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

// Returns a reference into the shared object after checking it. The checks run at each use because
// the proportions can be replaced after construction. More than dim entries are accepted, and NaN
// is refused because it fails the comparison with 0.
const std::vector<double>& RelativeRateDistribution::proportions() const
{
    if (!subsetProportions)
        throw XProbDist("RelativeRateDistribution has no subset proportions");
    const std::vector<double>& p = subsetProportions->getSubsetProportions();
    if (p.size() < dim)
        throw XProbDist(formatDescription("RelativeRateDistribution of dimension %u needs %u subset proportions but "
                                          "%zu are set",
                                          dim, dim, p.size()));
    // Every operation divides by the proportions (a zero share would give infinite rates).
    for (unsigned i = 0; i < dim; ++i)
        if (!(p[i] > 0.0 && std::isfinite(p[i])))
            throw XProbDist(formatDescription("RelativeRateDistribution needs positive subset proportions, but "
                                              "proportion %u is %g",
                                              i, p[i]));
    return p;
}

void RelativeRateDistribution::setSubsetProportions(SubsetProportionsShPtr p)
{
    if (!p)
        throw XProbDist("attempt made to install non-existent subset proportions in a RelativeRateDistribution");
    subsetProportions = p;
}

std::string RelativeRateDistribution::getDistName() const
{
    return "RelativeRateDistribution";
}

unsigned RelativeRateDistribution::getNParams() const
{
    return dim;
}

std::string RelativeRateDistribution::getDistDescription() const
{
    const std::vector<double>& p = proportions();
    return "RelativeRateDistribution(" + joinFormatted(dirParams) + "," + joinFormatted(p) + ")";
}

std::string RelativeRateDistribution::getPythonDescription() const
{
    const std::vector<double>& p = proportions();
    return "RelativeRateDistribution((" + joinFormatted(dirParams) + "),(" + joinFormatted(p) + "))";
}

// The Dirichlet mean c / s divided by the proportion. Parameters {1, 3} with proportions {0.25,
// 0.75} have s = 4 and give 1 / (0.25 * 4) = 1 and 3 / (0.75 * 4) = 1.
std::vector<double> RelativeRateDistribution::getMean() const
{
    const std::vector<double>& p = proportions();
    const double s = paramSum;
    std::vector<double> m(dim);
    for (unsigned i = 0; i < dim; ++i)
        m[i] = dirParams[i] / (p[i] * s);
    return m;
}

std::vector<double> RelativeRateDistribution::getVar() const
{
    const std::vector<double>& p = proportions();
    const double s = paramSum;
    std::vector<double> v(dim);
    for (unsigned i = 0; i < dim; ++i) {
        const double c = dirParams[i];
        // Dividing a coordinate by p[i] divides its variance by p[i] squared. With parameters {1,
        // 3} and proportions {0.25, 0.75} the first variance is 3 * 1 / (16 * 5 * 0.0625) = 0.6.
        v[i] = (s - c) * c / (s * s * (s + 1.0) * p[i] * p[i]);
    }
    return v;
}

std::vector<double> RelativeRateDistribution::getStdDev() const
{
    const std::vector<double>& p = proportions();
    const double s = paramSum;
    std::vector<double> v(dim);
    for (unsigned i = 0; i < dim; ++i) {
        const double c = dirParams[i];
        // The square root of the getVar formula, with s and p[i] taken out of the root; a variance
        // of 0.6 corresponds to about 0.7746.
        v[i] = std::sqrt((s - c) * c) / (std::sqrt(s + 1.0) * s * p[i]);
    }
    return v;
}

std::vector<double> RelativeRateDistribution::getVarCovarMatrix()
{
    const std::vector<double>& p = proportions();
    const double s = paramSum;
    const double denom = s * s * (s + 1.0);
    std::vector<double> v;
    v.reserve(static_cast<std::size_t>(dim) * dim);
    for (unsigned i = 0; i < dim; ++i)
        for (unsigned j = 0; j < dim; ++j) {
            const double ci = dirParams[i], cj = dirParams[j];
            // Stored row by row. Off the diagonal the sign is negative, because a larger share for
            // one coordinate leaves less for the others: parameters {1, 3} with proportions {0.25,
            // 0.75} give -3 / (0.1875 * 80) = -0.2.
            v.push_back(i == j ? (s - ci) * ci / (p[i] * p[i] * denom) : -ci * cj / (p[i] * p[j] * denom));
        }
    return v;
}

std::vector<double> RelativeRateDistribution::sample() const
{
    const std::vector<double>& p = proportions();
    // Must come before the loop, which reads scratch. Dividing by the total of the draws makes
    // them a Dirichlet vector, and dividing by p[i] turns that into rates.
    const double sum = drawGammas();
    std::vector<double> r(dim);
    for (unsigned i = 0; i < dim; ++i)
        r[i] = scratch[i] / (p[i] * sum);
    return r;
}

// A rate is at most x[i] exactly when its Dirichlet coordinate is at most x[i] * p[i], since the
// proportions are positive, so the base class can do the estimate on the scaled bounds.
double RelativeRateDistribution::approxCDF(const std::vector<double>& x, unsigned nsamples) const
{
    checkLength(x, dim, "RelativeRateDistribution::approxCDF");
    const std::vector<double>& p = proportions();
    std::vector<double> y(dim);
    for (unsigned i = 0; i < dim; ++i)
        y[i] = x[i] * p[i];
    return DirichletDistribution::approxCDF(y, nsamples);
}

double RelativeRateDistribution::GetLnPDF(const std::vector<double>& x) const
{
    const std::size_t m = x.size();
    const std::size_t n = dim;
    // Accepts all the rates or all but the last. The n > 0 test keeps the unsigned n - 1 from
    // wrapping around.
    if (!(m == n || (n > 0 && m == n - 1)))
        throw XProbDist(formatDescription("Vector supplied to RelativeRateDistribution::GetLnPDF has dimension %d but "
                                          "dimension should be either %d or %d",
                                          static_cast<int>(m), static_cast<int>(n), static_cast<int>(n) - 1));
    const std::vector<double>& p = proportions();
    std::vector<double> y(n, 0.0);
    double s = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        y[i] = x[i] * p[i];
        s += y[i];
    }
    if (m + 1 == n) {
        // The transformed coordinates add up to 1, which fixes the omitted one: proportions {0.25,
        // 0.75} and x = {1} give y = {0.25, 0.75}.
        y[n - 1] = 1.0 - s;
    } else if (std::fabs(s - 1.0) > 0.001) {
        // With proportions {0.25, 0.75}, x = {1, 1.01} sums to 0.25 + 0.7575 = 1.0075 and is
        // refused.
        throw XProbDist(formatDescription("Vector supplied to RelativeRateDistribution::GetLnPDF is not valid: sum of "
                                          "transformed elements was %g but was expected to be 1.0 (tolerance +-0.001)",
                                          s));
    }
    return DirichletDistribution::GetLnPDF(y) + subsetProportions->getLogProdProportions();
}

double RelativeRateDistribution::getRelativeLnPDF(const std::vector<double>& x) const
{
    return GetLnPDF(x);
}

// Both lengths are checked before the parameters are touched, so a mismatch leaves the
// distribution unchanged.
void RelativeRateDistribution::SetMeanAndVariance(const std::vector<double>& m, const std::vector<double>& v)
{
    if (m.size() != dim)
        throw XProbDist(formatDescription("Mean vector supplied to SetMeanAndVariance has dimension %d but "
                                          "RelativeRateDistribution has dimension %d",
                                          static_cast<int>(m.size()), static_cast<int>(dim)));
    if (v.size() != dim)
        throw XProbDist(formatDescription("Variance vector supplied to SetMeanAndVariance has dimension %d but "
                                          "RelativeRateDistribution has dimension %d",
                                          static_cast<int>(v.size()), static_cast<int>(dim)));
    const std::vector<double>& p = proportions();
    std::vector<double> mm(dim), vv(dim);
    // Converts rate moments to Dirichlet moments, the variance by the squared proportion: mean 1
    // and variance 0.6 with proportion 0.25 become 0.25 and 0.0375.
    for (unsigned i = 0; i < dim; ++i) {
        mm[i] = m[i] * p[i];
        vv[i] = v[i] * p[i] * p[i];
    }
    DirichletDistribution::SetMeanAndVariance(mm, vv);
    // The base call sets new parameters, and the moment methods divide by paramSum, so without
    // this they would combine new parameters with the old total.
    paramSum = paramSumOf();
}

} // namespace velmora
