#ifndef VELMORA_PROBDIST_RECTANGULARMATRIX_HPP
#define VELMORA_PROBDIST_RECTANGULARMATRIX_HPP

#include "probdist/SquareMatrix.hpp"

#include <boost/shared_ptr.hpp>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// A table of observations, one row per observation, with cached column means and
// sample variance-covariance matrix (recomputed after any change). Indices and
// lengths are checked and a bad one throws XProbDist.
class RectangularMatrix {
public:
    RectangularMatrix();
    RectangularMatrix(unsigned nrows, unsigned ncols, double value);
    RectangularMatrix(const RectangularMatrix& other);
    RectangularMatrix& operator=(const RectangularMatrix& other);
    ~RectangularMatrix();

    std::pair<unsigned, unsigned> getDimensions() const { return std::make_pair(nrows, ncols); }
    unsigned getNRows() const { return nrows; }
    unsigned getNCols() const { return ncols; }
    std::string getStr() const;

    void addToElement(unsigned i, unsigned j, double x);
    void setElement(unsigned i, unsigned j, double x);
    double getElement(unsigned i, unsigned j) const;
    void setMatrix(unsigned nrows, unsigned ncols, const std::vector<double>& values);
    std::vector<double> getMatrix() const;
    void setRow(unsigned i, const std::vector<double>& values);
    std::vector<double> getRow(unsigned i) const;

    std::vector<double> getMean();
    SquareMatrixShPtr getVarCovMatrix();

private:
    void changed() { meansStale = varcovStale = true; }
    void recalcMeans();
    void recalcVarCov();

    int id;
    double** elements;
    unsigned nrows;
    unsigned ncols;
    std::vector<double> means;
    SquareMatrix* varcov;
    bool meansStale;
    bool varcovStale;

    static int lastId;
};

typedef boost::shared_ptr<RectangularMatrix> RectangularMatrixShPtr;

} // namespace velmora

#endif
