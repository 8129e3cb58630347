/*
 * Checks dense matrix routines against answers worked out by hand or by theory. The free functions
 * work on raw row-pointer arrays, which the Array helper allocates and frees, and write into
 * buffers the caller supplies: scale and pivot arrays, eigenvalues, work space. Their int result
 * is 0 on success and 1 when the input is refused. SquareMatrix and RectangularMatrix are tested
 * for the same arithmetic, and also for bounds checks that throw XProbDist, for empty shapes and
 * for null results when a decomposition does not exist.
 */
#include "probdist/LinearAlgebra.hpp"
#include "probdist/RectangularMatrix.hpp"
#include "probdist/SquareMatrix.hpp"
#include "probdist/XProbDist.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace velmora;

namespace {

// An owned n x n array filled from row-major values.
struct Array {
    // Values go in through p[0] alone, which works because newTwoDArray lays the rows end to end.
    // A shorter v leaves the remaining cells unset by this constructor, and v must not hold more
    // than r * c values.
    Array(unsigned r, unsigned c, std::vector<double> v = {}) : p(newTwoDArray<double>(r, c)), n(r)
    {
        for (std::size_t k = 0; k < v.size(); ++k)
            p[0][k] = v[k];
    }
    ~Array() { deleteTwoDArray(p); }
    double** p;
    unsigned n;
};

} // namespace

TEST(TwoDArray, LayoutAndEmpty)
{
    double** a = newTwoDArray<double>(3, 4);
    ASSERT_NE(a, nullptr);
    // Row 2 of a 4-column array starts 2 * 4 = 8 elements after row 0, so the rows form one block.
    EXPECT_EQ(a[2], a[0] + 8);
    // The pointer is taken by reference and nulled, which is what makes a second call harmless.
    deleteTwoDArray(a);
    EXPECT_EQ(a, nullptr);
    deleteTwoDArray(a);  // a null array is accepted
    EXPECT_EQ(newTwoDArray<double>(0, 5), nullptr);
    EXPECT_EQ(newTwoDArray<double>(5, 0), nullptr);
    // The element count is just under 2^64, but at 8 bytes each the byte size no longer fits in 64
    // bits. It has to fail instead of wrapping to a small block.
    EXPECT_THROW(newTwoDArray<double>(0xFFFFFFFFu, 0xFFFFFFFFu), std::bad_alloc);
}

TEST(LinearAlgebra, LuPivotAndSign)
{
    Array a(2, 2, {1, 2, 3, 4});
    double scale[2];
    int pivot[2], sign = 0;
    ASSERT_EQ(luDecompose(a.p, 2, scale, pivot, &sign), 0);
    // Row 1 wins the first pivot both by size (3 over 1) and relative to its row's largest entry
    // (3/4 over 1/2). That single row swap turns the sign to -1.
    EXPECT_EQ(pivot[0], 1);
    EXPECT_EQ(sign, -1);
    // U = [[3, 4], [0, 2 - 4/3]], L multiplier 1/3.
    EXPECT_DOUBLE_EQ(a.p[0][0], 3.0);
    EXPECT_DOUBLE_EQ(a.p[1][0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(a.p[1][1], 2.0 - 4.0 / 3.0);
    double b[2] = {5, 11};  // x = (1, 2)
    // Solves in place using the factors and pivot left by luDecompose, so both must come from the
    // same call. The swap gives (11, 5), forward substitution 5 - 11/3 = 4/3, then x1 = (4/3) /
    // (2/3) = 2 and x0 = (11 - 4 * 2) / 3 = 1.
    luBackSubstitute(a.p, 2, pivot, b);
    EXPECT_NEAR(b[0], 1.0, 1e-14);
    EXPECT_NEAR(b[1], 2.0, 1e-14);
}

TEST(LinearAlgebra, InvertCases)
{
    // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {6, -7, -2, 4} / 10. Filling inv
    // with 9 beforehand shows up any cell left unwritten.
    Array a(2, 2, {4, 7, 2, 6}), inv(2, 2, {9, 9, 9, 9});
    double col[2];
    int pivot[2];
    ASSERT_EQ(invertMatrix(a.p, 2, col, pivot, inv.p), 0);
    const double expected[4] = {0.6, -0.7, -0.2, 0.4};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(inv.p[0][k], expected[k], 1e-15);

    Array z(2, 2, {1, 1, 0, 0}), out(2, 2, {9, 9, 9, 9});
    // A row of zeros is reported as 1, and the output array keeps its old contents.
    EXPECT_EQ(invertMatrix(z.p, 2, col, pivot, out.p), 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out.p[0][k], 9.0);

    Array s(2, 2, {1, 2, 2, 4});
    // The rows are proportional, so elimination leaves 0 as the last pivot, yet the call returns 0
    // and fills in huge entries. A return of 0 is therefore no proof that the matrix was
    // invertible.
    EXPECT_EQ(invertMatrix(s.p, 2, col, pivot, out.p), 0);
    EXPECT_GT(std::fabs(out.p[0][0]), 1e15);

    // With order 0 none of the pointers may be followed.
    EXPECT_EQ(invertMatrix(nullptr, 0, nullptr, nullptr, nullptr), 0);
}

TEST(LinearAlgebra, EigenSmallCases)
{
    Array one(1, 1, {-2.5}), v1(1, 1);
    double lambda[3], work[3];
    ASSERT_EQ(eigenRealSymmetric(1, one.p, lambda, v1.p, work), 0);
    EXPECT_EQ(lambda[0], -2.5);
    EXPECT_EQ(v1.p[0][0], 1.0);

    // The eigenvalues are 1 and 3, with vectors along (1, -1) and (1, 1).
    Array two(2, 2, {2, 1, 1, 2}), v2(2, 2);
    ASSERT_EQ(eigenRealSymmetric(2, two.p, lambda, v2.p, work), 0);
    for (int k = 0; k < 2; ++k) {
        // Column k is the eigenvector of lambda[k]: A v = lambda v.
        const double x = v2.p[0][k], y = v2.p[1][k];
        EXPECT_NEAR(2 * x + y, lambda[k] * x, 1e-14);
        EXPECT_NEAR(x + 2 * y, lambda[k] * y, 1e-14);
        EXPECT_NEAR(x * x + y * y, 1.0, 1e-14);
    }
    // The solver's output order is not part of what is tested, hence min and max.
    EXPECT_NEAR(std::min(lambda[0], lambda[1]), 1.0, 1e-14);
    EXPECT_NEAR(std::max(lambda[0], lambda[1]), 3.0, 1e-14);
    // Only the lower triangle is read, and a is left as it was.
    Array lower(2, 2, {2, 99, 1, 2});
    double lambda2[2];
    Array v3(2, 2);
    ASSERT_EQ(eigenRealSymmetric(2, lower.p, lambda2, v3.p, work), 0);
    EXPECT_EQ(lower.p[0][1], 99.0);
    // Compared exactly: the same lower triangle must run through the same arithmetic, so even a
    // rounding difference would mean the 99 had been used.
    EXPECT_EQ(lambda2[0], lambda[0]);
    EXPECT_EQ(lambda2[1], lambda[1]);
}

TEST(LinearAlgebra, EigenNaNIsReported)
{
    // NaN would pass the deflation tests as converged; it is reported instead.
    Array a(2, 2, {NAN, 1, 1, 2}), v(2, 2);
    double lambda[2], work[2];
    EXPECT_EQ(eigenRealSymmetric(2, a.p, lambda, v.p, work), 1);
}

TEST(LinearAlgebra, Hypotenuse)
{
    EXPECT_DOUBLE_EQ(hypotenuse(3, 4), 5.0);
    EXPECT_EQ(hypotenuse(0, 0), 0.0);
    // Squaring 1e300 overflows to infinity and squaring 1e-300 underflows to 0, so the result must
    // be computed from a scaled ratio.
    EXPECT_NEAR(hypotenuse(1e300, 1e300) / 1e300, std::sqrt(2.0), 1e-15);
    EXPECT_NEAR(hypotenuse(1e-300, -1e-300) / 1e-300, std::sqrt(2.0), 1e-15);
}

TEST(SquareMatrix, ChecksIndicesLengthsAndDimensions)
{
    SquareMatrix a(2, 1.5), b(3, 0.0);
    EXPECT_EQ(a.getMatrix(), std::vector<double>(4, 1.5));
    // Valid indices of a 2 x 2 matrix are 0 and 1, so 2 is the first one refused, for row and
    // column alike.
    EXPECT_THROW(a.getElement(2, 0), XProbDist);
    EXPECT_THROW(a.setElement(0, 2, 1.0), XProbDist);
    EXPECT_THROW(a.addToElement(5, 5, 1.0), XProbDist);
    EXPECT_THROW(a.rightMultiplyMatrix(b), XProbDist);
    EXPECT_THROW(a.leftMultiplyMatrix(b), XProbDist);
    EXPECT_THROW(a.rightMultiplyVector({1.0}), XProbDist);
    EXPECT_THROW(a.leftMultiplyVector({1.0, 2.0, 3.0}), XProbDist);
    // Two values do not fit a 1 x 1 matrix. The check has to come before any resizing, or the old
    // contents would be lost.
    EXPECT_THROW(a.setMatrix(1, {1.0, 2.0}), XProbDist);
    EXPECT_EQ(a.getMatrix(), std::vector<double>(4, 1.5));  // unchanged by the refusal
}

TEST(SquareMatrix, EmptyMatrix)
{
    SquareMatrix e(0, 3.0);
    EXPECT_EQ(e.getDimension(), 0u);
    EXPECT_TRUE(e.getMatrix().empty());
    EXPECT_EQ(e.getStr(), "");
    EXPECT_EQ(e.trace(), 0.0);
    // The product over no elements is 1, whose log is 0; the determinant follows the same
    // convention.
    EXPECT_EQ(e.logProdMainDiag(), 0.0);
    EXPECT_EQ(e.logDeterminant(), 0.0);
    // Order 0 yields a real, empty result; a null pointer is kept for matrices that have no
    // inverse.
    ASSERT_TRUE(e.inverse());
    EXPECT_EQ(e.inverse()->getDimension(), 0u);
    ASSERT_TRUE(e.pow(2.0));
    ASSERT_TRUE(e.CholeskyDecomposition());
    EXPECT_TRUE(e.rightMultiplyVector({}).empty());
    EXPECT_THROW(e.getElement(0, 0), XProbDist);
    // setMatrix also changes the dimension, and too few values are padded with 0, whereas too many
    // are refused.
    e.setMatrix(2, {1, 2, 3});
    EXPECT_EQ(e.getMatrix(), (std::vector<double>{1, 2, 3, 0}));
}

TEST(RectangularMatrix, MeansVarCovAndChecks)
{
    RectangularMatrix m(3, 2, 0.0);
    m.setMatrix(3, 2, {1, 2, 3, 4, 5, 9});
    EXPECT_EQ(m.getMean(), (std::vector<double>{3, 5}));
    SquareMatrixShPtr v = m.getVarCovMatrix();
    // Deviations from the means (3, 5) are (-2, -3), (0, -1) and (2, 4). Dividing by rows - 1 = 2
    // gives 8/2 = 4, 14/2 = 7 and 26/2 = 13.
    EXPECT_EQ(v->getMatrix(), (std::vector<double>{4, 7, 7, 13}));
    m.setElement(2, 1, 6);
    // Mean and covariance must follow a later edit: column 1 is now 2, 4, 6, with mean 4 and
    // variance 4.
    EXPECT_EQ(m.getMean(), (std::vector<double>{3, 4}));
    EXPECT_NEAR(m.getVarCovMatrix()->getElement(1, 1), 4.0, 1e-14);
    EXPECT_THROW(m.getElement(3, 0), XProbDist);
    EXPECT_THROW(m.setRow(3, {1.0}), XProbDist);
    EXPECT_THROW(m.getRow(3), XProbDist);
    EXPECT_THROW(m.setRow(0, {1.0, 2.0, 3.0}), XProbDist);
    EXPECT_THROW(m.setMatrix(1, 1, {1.0, 2.0}), XProbDist);

    RectangularMatrix one(1, 3, 2.0), none(0, 3, 2.0), noCols(4, 0, 1.0);
    // With one row the divisor rows - 1 would be 0, so the covariances are defined as 0.
    EXPECT_EQ(one.getVarCovMatrix()->getMatrix(), std::vector<double>(9, 0.0));
    // Without rows the result has dimension 0, not the 3 columns that were asked for.
    EXPECT_EQ(none.getVarCovMatrix()->getDimension(), 0u);
    EXPECT_TRUE(none.getMean().empty());
    EXPECT_TRUE(noCols.getMean().empty());
    EXPECT_TRUE(noCols.getRow(3).empty());
    EXPECT_EQ(noCols.getVarCovMatrix()->getDimension(), 0u);
    EXPECT_EQ(noCols.getStr(), "");
}

TEST(LinearAlgebra, EigenResidualsOnRandomSymmetric)
{
    // Random symmetric matrices (and ones with repeated eigenvalues): A V = V diag(lambda)
    // with V orthonormal, which fixes the eigenvalues as a set.
    unsigned state = 12345;
    // A fixed seed and unsigned wrap-around make the sequence repeatable. Sixteen middle bits
    // divided by 65536 give a value in [0, 1), shifted to [-0.5, 0.5).
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xFFFF) / 65536.0 - 0.5;
    };
    for (unsigned n : {2u, 3u, 5u, 8u, 13u}) {
        for (int kind = 0; kind < 3; ++kind) {
            Array a(n, n), v(n, n);
            for (unsigned i = 0; i < n; ++i)
                for (unsigned j = 0; j <= i; ++j) {
                    double x = next();
                    if (kind == 1)
                        x = (i == j) ? 2.0 : 0.0;  // a multiple of the identity
                    if (kind == 2)
                        x = 1.0;  // rank one: one eigenvalue n, the rest 0
                    // Both halves are stored because the residual check below multiplies by the
                    // full matrix.
                    a.p[i][j] = a.p[j][i] = x;
                }
            std::vector<double> lambda(n), work(n);
            ASSERT_EQ(eigenRealSymmetric(n, a.p, lambda.data(), v.p, work.data()), 0);
            double trace = 0.0, sum = 0.0;
            for (unsigned i = 0; i < n; ++i) {
                trace += a.p[i][i];
                sum += lambda[i];
            }
            // The sum of the eigenvalues equals the trace, which would catch a repeated eigenvalue
            // returned the wrong number of times.
            EXPECT_NEAR(trace, sum, 1e-12);
            for (unsigned k = 0; k < n; ++k)
                for (unsigned i = 0; i < n; ++i) {
                    double av = 0.0, dot = 0.0;
                    for (unsigned j = 0; j < n; ++j) {
                        // Eigenvectors are the columns of v: av is entry (i, k) of A V and dot is
                        // entry (i, k) of V^T V.
                        av += a.p[i][j] * v.p[j][k];
                        dot += v.p[j][i] * v.p[j][k];
                    }
                    EXPECT_NEAR(av, lambda[k] * v.p[i][k], 1e-12) << n << " " << kind;
                    EXPECT_NEAR(dot, i == k ? 1.0 : 0.0, 1e-12) << n << " " << kind;
                }
        }
    }
}

TEST(SquareMatrix, PartCases)
{
    SquareMatrix id(2, 0.0);
    id.identity();
    EXPECT_EQ(id.getStr(), "\t1\t0\n\t0\t1\n");
    SquareMatrix a(2, 0.0);
    a.setMatrix(2, {4, 7, 2, 6});
    const std::vector<double> inv = a.inverse()->getMatrix();
    const double expected[4] = {0.6, -0.7, -0.2, 0.4};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(inv[k], expected[k], 1e-15);
    a.setMatrix(2, {0, 0, 1, 1});
    // The zero row makes both calls return a null pointer, so callers must test the result before
    // using it.
    EXPECT_FALSE(a.inverse());
    EXPECT_FALSE(a.LUDecomposition());
    a.setMatrix(2, {4, 2, 2, 3});
    // Worked by hand: sqrt(4) = 2, then 2 / 2 = 1, then sqrt(3 - 1 * 1) = sqrt(2). The upper
    // triangle is set to 0.
    const std::vector<double> l = a.CholeskyDecomposition()->getMatrix();
    EXPECT_EQ(l[0], 2.0);
    EXPECT_EQ(l[1], 0.0);
    EXPECT_EQ(l[2], 1.0);
    EXPECT_DOUBLE_EQ(l[3], std::sqrt(2.0));
    a.setMatrix(2, {1, 2, 2, 1});
    // Symmetric but not positive definite: the second diagonal step would need the root of 1 - 2 *
    // 2 = -3.
    EXPECT_FALSE(a.CholeskyDecomposition());
    a.setMatrix(2, {4, 0, 0, 9});
    const std::vector<double> r = a.pow(0.5)->getMatrix();
    EXPECT_NEAR(r[0], 2.0, 1e-14);
    EXPECT_NEAR(r[1], 0.0, 1e-14);
    EXPECT_NEAR(r[3], 3.0, 1e-14);
    a.setMatrix(2, {2, 1, 1, 2});
    // The determinant is 2 * 2 - 1 * 1 = 3, while the diagonal product checked next is 4.
    EXPECT_NEAR(a.logDeterminant(), std::log(3.0), 1e-14);
    EXPECT_NEAR(a.logProdMainDiag(), 2 * std::log(2.0), 1e-15);
    a.setMatrix(2, {1, 2, 3, 4});
    // The vector (1, 0) picks out the first row when it multiplies from the left and the first
    // column from the right.
    EXPECT_EQ(a.leftMultiplyVector({1, 0}), (std::vector<double>{1, 2}));
    EXPECT_EQ(a.rightMultiplyVector({1, 0}), (std::vector<double>{1, 3}));
}

TEST(LinearAlgebra, EigenvaluesOfSecondDifferenceMatrix)
{
    // tridiag(-1, 2, -1) of order n has eigenvalues 2 - 2 cos(k pi / (n + 1)), k = 1..n.
    for (unsigned n : {3u, 10u, 40u}) {
        Array a(n, n), v(n, n);
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j)
                a.p[i][j] = (i == j) ? 2.0 : (i == j + 1 || j == i + 1) ? -1.0 : 0.0;
        std::vector<double> lambda(n), work(n), expected(n);
        ASSERT_EQ(eigenRealSymmetric(n, a.p, lambda.data(), v.p, work.data()), 0);
        for (unsigned k = 1; k <= n; ++k)
            expected[k - 1] = 2.0 - 2.0 * std::cos(k * M_PI / (n + 1));
        // Both lists are sorted because the solver promises no order. For n = 3 they are 2 -
        // sqrt(2), 2 and 2 + sqrt(2).
        std::sort(lambda.begin(), lambda.end());
        std::sort(expected.begin(), expected.end());
        for (unsigned k = 0; k < n; ++k)
            EXPECT_NEAR(lambda[k], expected[k], 1e-13) << n;
    }
}
