#ifndef VELMORA_MODELS_QMATRIX_HPP
#define VELMORA_MODELS_QMATRIX_HPP

#include <string>
#include <vector>

namespace velmora {

// Rate matrix of a time-reversible model with any number of states, given by its
// exchange rates (pairs (0,1), (0,2), .., (n-2,n-1)) and its state frequencies.
// It is kept symmetrised, D^1/2 Q D^-1/2, decomposed once per change with the
// symmetric eigen solver, and scaled so that the mean rate at equilibrium is 1.
// The decomposition is lazy: setters only mark it out of date.
class QMatrix {
public:
    QMatrix();
    QMatrix(const QMatrix& other);
    QMatrix& operator=(const QMatrix& other);
    ~QMatrix();

    void setRelativeRates(const std::vector<double>& r);
    void setStateFreqs(const std::vector<double>& f);
    void recalcQMatrix();
    // P must be an n x n array of the current number of states.
    void recalcPMat(double** P, double t);

    std::vector<double> getPMatrix(double t);
    std::vector<double> getQMatrix();
    std::vector<double> getEigenValues();
    std::vector<double> getEigenVectors();
    unsigned getDimension() const { return dimension; }
    // The scale s that gives sQ a mean rate of 1 (valid once up to date).
    double getMeanRateScale() const { return meanRateScale; }

    void setDimension(unsigned n);
    void clear();

private:
    void update()
    {
        if (dirty)
            recalcQMatrix();
    }
    void swap(QMatrix& other) noexcept;
    void allocate(unsigned n);
    void freeArrays();

    unsigned dimension;
    std::vector<double> stateFreqs;
    std::vector<double> sqrtStateFreqs;
    std::vector<double> relRates;
    std::vector<double> expTerms;
    double meanRateScale;
    double** symmMatrix;
    double* eigenValues;
    double** eigenVectors;
    double* solverWork;
    bool dirty;
    // Scratch of recalcPMat: eigenvectors scaled by the exponentials, and the
    // exponent of each eigenvalue with rounding noise around zero removed.
    double** scaledVectors;
    std::vector<double> exponentRates;
    // Scratch of recalcPMat: the row sums that show whether rounding kept the rows stochastic.
    std::vector<double> rowSums;
};

// Refuses (XLikelihood) frequencies that a rate-matrix model divides by: every
// one must be positive and finite. who names the model in the message.
void checkPositiveStateFreqs(const std::vector<double>& f, const char* who);
// The same refusal for a frequency of zero given to a model's setter: the
// setter's time stamp (stamp) goes up before the refusal, as for every setter.
void refuseZeroStateFreq(double x, unsigned state, unsigned& stamp, const char* who);

} // namespace velmora

#endif
