/*
 * Joins the models of several site subsets into one parameter list that can be read and written as
 * plain numbers. The getters walk the subsets in one fixed order, subset rates first and then the
 * parameters of each model, so that a position means the same parameter in the free names, the
 * transformed values and the setter. Models have to be in place first and site counts next,
 * because setting relative rates needs one count per model and the transformed setter needs the
 * shares derived from those counts. Both ways of setting the rates rescale them by their
 * site-weighted mean.
 */
#include "models/PartitionModel.hpp"

#include "models/ModelFormat.hpp"

#include <cmath>
#include <cstdlib>

namespace velmora {

namespace {
// Subsets count from 0 in the code but from 1 in names, so k = 0 gives "1_".
// setTransformedParameters reads the number back and takes 0 to mean that the name carries none.
std::string subsetPrefix(std::size_t k)
{
    return modelFormat("%u_", static_cast<unsigned>(k + 1));
}
} // namespace

PartitionModel::PartitionModel() : subsetProportions(new SubsetProportions()) {}

PartitionModel::~PartitionModel() {}

// Guards the unchecked vector access in the getters that take an index: with 3 models, 2 passes
// and 3 throws. The argument what is the caller's name for the message.
void PartitionModel::checkSubset(unsigned i, const char* what) const
{
    if (i >= models.size())
        throw XLikelihood(modelFormat("%s: subset index must be less than the number of subsets (%u), but %u was "
                                      "supplied",
                                      what, static_cast<unsigned>(models.size()), i));
}

void PartitionModel::addModel(ModelShPtr m)
{
    if (!m)
        throw XLikelihood("addModel needs a model, but none was supplied");
    models.push_back(m);
    // A rate of 1 leaves a site-weighted mean of 1 where it was, whatever number of sites the new
    // subset gets.
    subsetRelRates.push_back(1.0);
    numStatesVect.push_back(m->getNStates());
    numRatesVect.push_back(m->getNGammaRates());
    numPatternsVect.push_back(0);
}

void PartitionModel::setModelsVect(const std::vector<ModelShPtr>& v)
{
    // All pointers are checked before the first assignment, so a refused vector leaves the old
    // models and rates in place.
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!v[i])
            throw XLikelihood(modelFormat("setModelsVect needs a model for every subset, but subset %u has none",
                                          static_cast<unsigned>(i)));
    models = v;
    subsetRelRates.assign(v.size(), 1.0);
    numPatternsVect.assign(v.size(), 0);
    // Called for their side effect: they refill the cached vectors from the new models.
    getNumStatesVect();
    getNumRatesVect();
}

ModelShPtr PartitionModel::getModel(unsigned i) const
{
    checkSubset(i, "getModel");
    return models[i];
}

// The result refers to a member that the next call overwrites; copy it to keep the values.
const std::vector<unsigned>& PartitionModel::getNumStatesVect() const
{
    numStatesVect.resize(models.size());
    for (std::size_t i = 0; i < models.size(); ++i)
        numStatesVect[i] = models[i]->getNStates();
    return numStatesVect;
}

const std::vector<unsigned>& PartitionModel::getNumRatesVect() const
{
    numRatesVect.resize(models.size());
    for (std::size_t i = 0; i < models.size(); ++i)
        numRatesVect[i] = models[i]->getNGammaRates();
    return numRatesVect;
}

void PartitionModel::setNumSitesVect(const std::vector<unsigned>& n)
{
    numSitesVect = n;
    // These shares are the weights with which setTransformedParameters normalises the rates, so
    // the counts must be set before it is used with more than one subset.
    subsetProportions->setSubsetProportionsFromNumSites(n);
}

unsigned PartitionModel::getTotalNumPatterns() const
{
    unsigned s = 0;
    for (unsigned n : numPatternsVect)
        s += n;
    return s;
}

unsigned PartitionModel::getTotalNumSites() const
{
    unsigned s = 0;
    for (unsigned n : numSitesVect)
        s += n;
    return s;
}

double PartitionModel::getSubsetRelRate(unsigned i) const
{
    checkSubset(i, "getSubsetRelRate");
    return subsetRelRates[i];
}

void PartitionModel::setSubsetRelRatesVect(const std::vector<double>& v)
{
    const std::size_t n = models.size();
    if (v.size() != n)
        throw XLikelihood(modelFormat("setSubsetRelRatesVect needs %u relative rates, one per subset, but %u were "
                                      "supplied",
                                      static_cast<unsigned>(n), static_cast<unsigned>(v.size())));
    if (numSitesVect.size() != n)
        throw XLikelihood(modelFormat("setSubsetRelRatesVect needs the number of sites of each of the %u subsets, "
                                      "but %u counts are set",
                                      static_cast<unsigned>(n), static_cast<unsigned>(numSitesVect.size())));
    double s = 0.0, c = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Written as a negated comparison so that NaN, which fails every comparison, is refused
        // too.
        if (!(v[i] > 0.0) || !std::isfinite(v[i]))
            throw XLikelihood(modelFormat("Subset relative rates must be positive and finite, but %g was supplied "
                                          "for subset %u",
                                          v[i], static_cast<unsigned>(i)));
        s += numSitesVect[i];
    }
    // Also covers a partition without subsets, where s stays 0 and the mean could not be formed.
    if (!(s > 0.0))
        throw XLikelihood("setSubsetRelRatesVect needs at least one site in the subsets");
    for (std::size_t i = 0; i < n; ++i)
        c += numSitesVect[i] * v[i] / s;
    if (!std::isfinite(c))
        throw XLikelihood("The site-weighted mean of the subset relative rates is not finite");
    subsetRelRates.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        subsetRelRates[i] = v[i] / c;
}

void PartitionModel::createJointPriorManager()
{
    // Until this has run the pointer is null, and setTransformedParameters stores new rates
    // without reporting them.
    jointPriorManager = newJointPriorManager();
}

// ---- parameters of all subsets ---------------------------------------------

std::vector<std::string> PartitionModel::getAllParameterNames()
{
    allParamNames.clear();
    const std::size_t n = models.size();
    // A single subset has no rate relative to others, so none is listed. Otherwise the first
    // subset is included, in step with getUntransformedParameters.
    if (n > 1)
        for (std::size_t k = 0; k < n; ++k)
            allParamNames.push_back(subsetPrefix(k) + "subset_rate");
    for (std::size_t k = 0; k < n; ++k)
        models[k]->appendAllParameterNames(allParamNames, subsetPrefix(k));
    return allParamNames;
}

std::vector<std::string> PartitionModel::getFreeParameterNames()
{
    freeParamNames.clear();
    const std::size_t n = models.size();
    // Starts at the second subset: the weighted mean fixes one rate once the others are known, so
    // the first is not free. getTransformedParameters must skip the same one.
    if (n > 1)
        for (std::size_t k = 1; k < n; ++k)
            freeParamNames.push_back(subsetPrefix(k) + "subset_rate");
    for (std::size_t k = 0; k < n; ++k)
        models[k]->appendFreeParameterNames(freeParamNames, subsetPrefix(k));
    return freeParamNames;
}

unsigned PartitionModel::getNumFreeParameters() const
{
    // The empty case is split off because size() - 1 would wrap around to a huge unsigned number.
    // Three subsets whose models have 5 free parameters each give 2 + 15 = 17.
    unsigned c = models.empty() ? 0 : static_cast<unsigned>(models.size() - 1);
    for (const ModelShPtr& m : models)
        c += m->getNumFreeParameters();
    return c;
}

std::vector<double> PartitionModel::getUntransformedParameters()
{
    untransformedParams.clear();
    if (models.size() > 1)
        untransformedParams.assign(subsetRelRates.begin(), subsetRelRates.end());
    for (const ModelShPtr& m : models)
        m->appendUntransformedParameters(untransformedParams);
    return untransformedParams;
}

std::vector<double> PartitionModel::getTransformedParameters()
{
    transformedParams.clear();
    // Each rate becomes its log ratio to the first, which drops the common scale: rates 0.5 and
    // 1.5 give the single value log 3, about 1.0986.
    if (models.size() > 1)
        for (std::size_t i = 1; i < models.size(); ++i)
            transformedParams.push_back(std::log(subsetRelRates[i]) - std::log(subsetRelRates[0]));
    for (const ModelShPtr& m : models)
        m->appendTransformedParameters(transformedParams);
    // A value at the edge of its range (a proportion or a frequency or rate of 0)
    // has no place on the unconstrained scale; an infinite value would only turn
    // into NaN in whatever uses the list.
    for (std::size_t i = 0; i < transformedParams.size(); ++i) {
        if (!std::isfinite(transformedParams[i])) {
            // The free names are listed in the same order as these values, so index i finds the
            // name of the offending parameter.
            const std::vector<std::string> names = getFreeParameterNames();
            throw XLikelihood(modelFormat("The transformed value of %s is %g: the parameter is at the edge of its range "
                                          "(a proportion of invariable sites, a frequency or a rate of 0), where the "
                                          "unconstrained scale has no value",
                                          i < names.size() ? names[i].c_str() : "a parameter", transformedParams[i]));
        }
    }
    return transformedParams;
}

double PartitionModel::getLogDetJacobian() const
{
    double j = 0.0;
    // The sum includes the first subset's rate, which is not free but moves with the others
    // through the normalisation. Rates 0.5 and 1.5 contribute log 0.75, about -0.288.
    if (models.size() > 1)
        for (double r : subsetRelRates)
            j += std::log(r);
    for (const ModelShPtr& m : models)
        j += m->calcLogDetJacobian();
    return j;
}

// Undoes getTransformedParameters: values must follow the order of getFreeParameterNames. The tree
// is only handed on to the models.
void PartitionModel::setTransformedParameters(const std::vector<double>& values, boost::shared_ptr<Tree> tree)
{
    const std::vector<std::string> names = getFreeParameterNames();
    // Surplus values at the end are ignored; only a shortage is refused, since it would be read
    // past the end below.
    if (values.size() < names.size())
        throw XLikelihood(modelFormat("setTransformedParameters needs %u values, one per free parameter, but %u "
                                      "were supplied",
                                      static_cast<unsigned>(names.size()), static_cast<unsigned>(values.size())));
    // Split every name into its subset and parameter name.
    std::vector<std::size_t> subset(names.size());
    std::vector<std::string> param(names.size());
    unsigned g = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The first underscore ends the subset number, so "2_subset_rate" splits into 2 and
        // "subset_rate" although the name itself holds another underscore.
        const std::size_t u = names[i].find('_');
        const unsigned long num = u == std::string::npos ? 0 : std::strtoul(names[i].c_str(), nullptr, 10);
        if (num == 0 || num > models.size())
            throw XLikelihood("setTransformedParameters: the parameter name \"" + names[i] +
                              "\" carries no valid subset number");
        subset[i] = num - 1;
        param[i] = names[i].substr(u + 1);
        if (param[i] == "subset_rate")
            ++g;
    }

    // The new subset rates are worked out and checked before anything changes.
    std::vector<double> rates(subsetRelRates);
    if (g > 0) {
        const std::vector<double>& p = subsetProportions->getSubsetProportions();
        if (p.size() < models.size())
            throw XLikelihood("setTransformedParameters needs the share of sites of every subset to set the subset "
                              "rates: set the numbers of sites per subset first");
        // The first subset enters with an unnormalised rate of 1, so its share alone starts the
        // weighted sum. With shares 0.5 and 0.5 and a value of log 3, c = 0.5 + 0.5 * 3 = 2, and
        // the rates become 0.5 and 1.5.
        double c = p[0];
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (param[i] != "subset_rate")
                continue;
            const double e = std::exp(values[i]);
            rates[subset[i]] = e;
            c += p[subset[i]] * e;
        }
        // The vector began as a copy of the current rates, so the old first rate has to be
        // replaced by the reference value before scaling.
        rates[0] = 1.0;
        for (unsigned i = 0; i <= g && i < rates.size(); ++i) {
            rates[i] *= 1.0 / c;
            // Catches overflow in exp: a value of 800 makes c infinite, 1 / c becomes 0, and the
            // first subset's rate of 0 is refused.
            if (!(rates[i] > 0.0) || !std::isfinite(rates[i]))
                throw XLikelihood(modelFormat("setTransformedParameters: the transformed subset rates give subset %u "
                                              "a relative rate of %g",
                                              i + 1, rates[i]));
        }
    }

    for (std::size_t i = 0; i < names.size(); ++i) {
        if (param[i] == "subset_rate")
            continue;
        // A model recognises a hyperparameter name only once its MCMC parameter
        // exists (subset 1 after createParameters); other names are its own.
        models[subset[i]]->setParamValueFromTransformed(param[i], values[i], tree);
    }

    if (g > 0) {
        // Done after the models have taken their values, so an exception from one of them leaves
        // the old rates in place. The report must follow the swap, because it passes the member
        // with the new rates.
        subsetRelRates.swap(rates);
        if (jointPriorManager)
            reportMultivariateModified(*jointPriorManager, "subset_relrates", subsetRelRates);
    }
}

} // namespace velmora
