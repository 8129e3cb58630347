#ifndef VELMORA_PROBDIST_SQUAREMATRIX_HPP
#define VELMORA_PROBDIST_SQUAREMATRIX_HPP

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

class SquareMatrix;
typedef boost::shared_ptr<SquareMatrix> SquareMatrixShPtr;

// A dense dim x dim matrix of doubles. Operations that make a matrix return a new
// one, or an empty pointer where the operation has no result (a singular matrix for
// inverse, a matrix that is not positive definite for CholeskyDecomposition, ...).
// Indices, vector lengths and the dimensions of a product are checked and a bad one
// throws XProbDist.
class SquareMatrix {
public:
    SquareMatrix();
    SquareMatrix(unsigned dim, double value);
    SquareMatrix(const SquareMatrix& other);
    SquareMatrix& operator=(const SquareMatrix& other);
    ~SquareMatrix();

    SquareMatrixShPtr duplicate() const;
    SquareMatrixShPtr pow(double p) const;
    SquareMatrixShPtr inverse() const;
    SquareMatrixShPtr LUDecomposition() const;
    SquareMatrixShPtr CholeskyDecomposition() const;
    SquareMatrixShPtr rightMultiplyMatrix(const SquareMatrix& b) const;
    SquareMatrixShPtr leftMultiplyMatrix(const SquareMatrix& b) const;
    std::vector<double> rightMultiplyVector(const std::vector<double>& v) const;
    std::vector<double> leftMultiplyVector(const std::vector<double>& v) const;

    void identity();
    double trace() const;
    double logProdMainDiag() const;
    double logDeterminant() const;
    unsigned getDimension() const { return dim; }
    std::string getStr() const;

    void addToElement(unsigned i, unsigned j, double x);
    void setElement(unsigned i, unsigned j, double x);
    double getElement(unsigned i, unsigned j) const;
    void setMatrix(unsigned n, const std::vector<double>& values);
    std::vector<double> getMatrix() const;

    // Row pointers of the elements (null when dim is 0); the matrix keeps ownership.
    double* const* getRows() const { return elements; }

private:
    void checkIndex(unsigned i, unsigned j, const char* op) const;
    void checkSameDimension(const SquareMatrix& b, const char* op) const;
    bool eigen(std::vector<double>& values, SquareMatrix& vectors) const;

    int id;
    double** elements;
    unsigned dim;

    static int lastId;
};

} // namespace velmora

#endif
