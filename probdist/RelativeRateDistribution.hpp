#ifndef VELMORA_PROBDIST_RELATIVERATEDISTRIBUTION_HPP
#define VELMORA_PROBDIST_RELATIVERATEDISTRIBUTION_HPP

#include "probdist/DirichletDistribution.hpp"
#include "probdist/SubsetProportions.hpp"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

// Prior of the relative rates r of the data subsets: with subset proportions p, the
// weighted rates d_i = p_i r_i lie on the simplex and are Dirichlet(c). The proportions
// object is shared (a partition model may hold the same one); every operation that reads
// it checks that it holds at least one proportion per parameter.
class RelativeRateDistribution : public DirichletDistribution {
public:
    RelativeRateDistribution();
    RelativeRateDistribution(const std::vector<double>& c, const std::vector<double>& proportions);
    RelativeRateDistribution(const RelativeRateDistribution& other);
    RelativeRateDistribution& operator=(const RelativeRateDistribution& other);
    ~RelativeRateDistribution() override;

    RelativeRateDistribution* clone() const;
    RelativeRateDistribution* cloneAndSetLot(Lot* other) const;

    std::string getDistName() const override;
    std::string getDistDescription() const override;
    std::string getPythonDescription() const override;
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

    void setSubsetProportions(SubsetProportionsShPtr p);

private:
    const std::vector<double>& proportions() const;

    unsigned dim;
    SubsetProportionsShPtr subsetProportions;
    double paramSum;
};

typedef boost::shared_ptr<RelativeRateDistribution> RelativeRateDistributionShPtr;

} // namespace velmora

#endif
