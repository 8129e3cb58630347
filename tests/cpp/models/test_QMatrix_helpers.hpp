#ifndef VELMORA_TESTS_QMATRIX_HELPERS_HPP
#define VELMORA_TESTS_QMATRIX_HELPERS_HPP

// Shared checks of the models that own a rate matrix (GTR, codon).
#include "model_test_util.hpp"

#include "models/PartitionModel.hpp"

#include <boost/make_shared.hpp>

namespace qmtest {

using namespace velmora;

// P (n x n, row-major) against a reference row that holds it from position first.
inline void expectMatrixNear(const std::vector<double>& p, const std::vector<double>& ref, std::size_t first,
                             double tol)
{
    ASSERT_GE(ref.size(), first + p.size());
    for (std::size_t k = 0; k < p.size(); ++k)
        EXPECT_NEAR(p[k], ref[first + k], tol) << "entry " << k;
}

// Rows sum to 1, entries are probabilities and pi_i P_ij = pi_j P_ji.
inline void expectReversibleStochastic(const std::vector<double>& p, const std::vector<double>& pi, double tol)
{
    const std::size_t n = pi.size();
    ASSERT_EQ(p.size(), n * n);
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            EXPECT_GE(p[i * n + j], 0.0);
            EXPECT_LE(p[i * n + j], 1.0);
            s += p[i * n + j];
            EXPECT_NEAR(pi[i] * p[i * n + j], pi[j] * p[j * n + i], tol) << i << "," << j;
        }
        EXPECT_NEAR(s, 1.0, 1e-12) << "row " << i;
    }
}

// Expected substitutions over a short edge, sum_i pi_i (1 - P_ii(h)) / h, approach
// the mean rate, which the models fix at 1.
inline double meanRateFromShortEdge(const Model& m)
{
    const double h = 1e-6;
    const std::vector<double> p = m.getPMatrix(h);
    const std::vector<double>& pi = m.getStateFreqs();
    const std::size_t n = pi.size();
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        s += pi[i] * (1.0 - p[i * n + i]);
    return s / h;
}

// log |det| of the numerical Jacobian of the free natural values with respect to the
// transformed ones, set through a one-subset partition model; the model is left at
// its starting values.
inline double numericalLogDetJacobian(const ModelShPtr& m)
{
    PartitionModel pm;
    pm.addModel(m);
    const std::vector<std::string> fn = pm.getFreeParameterNames(), an = pm.getAllParameterNames();
    const std::vector<double> x0 = pm.getTransformedParameters();
    const std::size_t n = x0.size();
    auto freeNaturals = [&](const std::vector<double>& x) {
        pm.setTransformedParameters(x, boost::shared_ptr<Tree>());
        const std::vector<double> nat = pm.getUntransformedParameters();
        std::vector<double> out;
        for (const std::string& name : fn)
            for (std::size_t k = 0; k < an.size(); ++k)
                if (an[k] == name)
                    out.push_back(nat[k]);
        return out;
    };
    std::vector<double> jac(n * n);
    const double h = 1e-5;
    for (std::size_t j = 0; j < n; ++j) {
        std::vector<double> xp(x0), xm(x0);
        xp[j] += h;
        xm[j] -= h;
        const std::vector<double> fp = freeNaturals(xp), fm = freeNaturals(xm);
        for (std::size_t i = 0; i < n; ++i)
            jac[i * n + j] = (fp[i] - fm[i]) / (2 * h);
    }
    freeNaturals(x0);
    return modeltest::logAbsDet(jac, static_cast<unsigned>(n));
}

inline std::size_t columns(const std::string& s)
{
    std::size_t n = 0;
    for (char c : s)
        n += c == '\t';
    return n;
}

} // namespace qmtest

#endif
