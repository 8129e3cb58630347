#ifndef VELMORA_MODELS_QMATRIX_HPP
#define VELMORA_MODELS_QMATRIX_HPP

#include "models/ReversibleExp.hpp"

#include <string>
#include <vector>

namespace velmora {

// Rate matrix of a time-reversible model with any number of states, given by its
// exchange rates (pairs (0,1), (0,2), .., (n-2,n-1)) and its state frequencies,
// scaled so that the mean rate at equilibrium is 1. It is kept symmetrised,
// D^1/2 Q D^-1/2. Transition probabilities come from its uniformisation
// (ReversibleExp), which keeps every entry, however small, to relative accuracy;
// the eigen-decomposition is made only for the getters that show it. Both are
// lazy: setters only mark them out of date.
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
        if (dirty || !decomposed)
            recalcQMatrix();
    }
    void buildGenerator();
    void swap(QMatrix& other) noexcept;
    void allocate(unsigned n);
    void freeArrays();

    unsigned dimension;
    std::vector<double> stateFreqs;
    std::vector<double> sqrtStateFreqs;
    std::vector<double> relRates;
    double meanRateScale;
    double** symmMatrix;
    double* eigenValues;
    double** eigenVectors;
    double* solverWork;
    bool dirty;
    // The eigen arrays hold the decomposition of the current matrix.
    bool decomposed;
    ReversibleExp transition;
};

// Refuses (XLikelihood) frequencies that a rate-matrix model divides by: every
// one must be positive and finite. who names the model in the message.
void checkPositiveStateFreqs(const std::vector<double>& f, const char* who);
// The same refusal for a frequency of zero given to a model's setter: the
// setter's time stamp (stamp) goes up before the refusal, as for every setter.
void refuseZeroStateFreq(double x, unsigned state, unsigned& stamp, const char* who);

} // namespace velmora

#endif
