#ifndef VELMORA_PROBDIST_DIRICHLETDISTRIBUTION_HPP
#define VELMORA_PROBDIST_DIRICHLETDISTRIBUTION_HPP

#include "probdist/GammaDistribution.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

// Dirichlet(c_0 ... c_{n-1}). A draw is a vector of independent Gamma(c_i, 1) draws,
// in component order, divided by their sum; every component draws from this
// distribution's generator, so one Lot drives the whole vector.
class DirichletDistribution : public MultivariateProbabilityDistribution {
public:
    DirichletDistribution();
    explicit DirichletDistribution(const std::vector<double>& c);
    DirichletDistribution(const DirichletDistribution& other);
    DirichletDistribution& operator=(const DirichletDistribution& other);
    ~DirichletDistribution() override;

    DirichletDistribution* clone() const;
    DirichletDistribution* cloneAndSetLot(Lot* other) const;

    void setLot(Lot* other) override;
    void resetLot() override;
    bool isDiscrete() const override;
    std::string getDistName() const override;
    std::string getDistDescription() const override;
    std::vector<double> getMean() const override;
    std::vector<double> getVar() const override;
    std::vector<double> getStdDev() const override;
    std::vector<double> sample() const override;
    double approxCDF(const std::vector<double>& x, unsigned nsamples) const override;
    double GetLnPDF(const std::vector<double>& x) const override;
    double getRelativeLnPDF(const std::vector<double>& x) const override;
    void SetMeanAndVariance(const std::vector<double>& mean, const std::vector<double>& var) override;
    std::vector<double> getVarCovarMatrix() override;
    unsigned getNParams() const override;

    // The text of Python's __str__ and __repr__.
    virtual std::string getPythonDescription() const;

protected:
    void setParameters(const std::vector<double>& c);
    void pointComponentsAt(Lot* g);
    double paramSumOf() const;
    // Throws XProbDist unless x has the expected number of entries.
    void checkLength(const std::vector<double>& x, std::size_t expected, const char* op) const;
    // Draws the gamma variates into scratch and returns their sum.
    double drawGammas() const;

    std::vector<double> dirParams;
    std::vector<GammaDistribution> paramDistributions;
    mutable std::vector<double> scratch;
};

typedef boost::shared_ptr<DirichletDistribution> DirichletDistributionShPtr;

} // namespace velmora

#endif
