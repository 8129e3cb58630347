#ifndef VELMORA_PROBDIST_MVNORMALDISTRIBUTION_HPP
#define VELMORA_PROBDIST_MVNORMALDISTRIBUTION_HPP

#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/NormalDistribution.hpp"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

// N(mu, Sigma). The Cholesky factor L, the inverse and the log determinant of Sigma are
// computed once per change of the parameters; a draw is mu + L z with z standard normal
// draws (one uniform each). A Sigma that is not positive definite is refused.
class MVNormalDistribution : public MultivariateProbabilityDistribution {
public:
    MVNormalDistribution();
    MVNormalDistribution(const std::vector<double>& mean, const std::vector<double>& varcov);
    MVNormalDistribution(const MVNormalDistribution& other);
    MVNormalDistribution& operator=(const MVNormalDistribution& other);
    ~MVNormalDistribution() override;

    MVNormalDistribution* clone() const;
    MVNormalDistribution* cloneAndSetLot(Lot* other) const;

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
    void SetMeanAndVariance(const std::vector<double>& mean, const std::vector<double>& varcov) override;
    std::vector<double> getVarCovarMatrix() override;
    unsigned getNParams() const override;

    std::string debugMVNorm() const;

    // Fits mu and Sigma to nsamples rows of nparams values. Returns false, keeping the
    // current parameters, when the sample covariance is not positive definite; throws
    // XProbDist for fewer than two samples, no parameters or a wrong number of values.
    bool fit(unsigned nsamples, unsigned nparams, const std::vector<double>& samples);

private:
    // Installs mu and Sigma (row by row) with their derived matrices and returns true,
    // or returns false with nothing changed when Sigma is not positive definite.
    bool recalcDerived(const std::vector<double>& mu, std::vector<double> sigma);
    void freeMatrices();
    // Lengths (n and n * n entries) and finiteness of new parameters.
    void checkParameters(const std::vector<double>& mu, const std::vector<double>& sigma, const char* op) const;
    void checkPoint(const std::vector<double>& x, const char* op) const;
    std::vector<double> draw() const;

    std::vector<double> mean;
    double** varcov;
    double** L;
    double** invVarCov;
    NormalDistribution stdNormal;
    double lnDetVarCov;
    double nLn2Pi;
};

typedef boost::shared_ptr<MVNormalDistribution> MVNormalDistributionShPtr;

} // namespace velmora

#endif
