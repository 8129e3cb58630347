/*
 * Shared helpers for the model tests: reference rows read from a data file, a matrix with the row
 * pointers a transition matrix routine fills, and checks on probabilities, exception texts and
 * determinants. Functions are inline so that several test sources can include the header.
 * EXPECT_XLIKELIHOOD names XLikelihood unqualified, so it must be visible where the macro is used.
 */
#ifndef VELMORA_TESTS_MODEL_TEST_UTIL_HPP
#define VELMORA_TESTS_MODEL_TEST_UTIL_HPP

#include "models/Model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace modeltest {

// Rows of tests/data/model_refs.tsv (written by model_refs.py), keyed by kind.
inline const std::multimap<std::string, std::vector<double>>& refs()
{
    static std::multimap<std::string, std::vector<double>> table;
    static bool loaded = false;
    if (!loaded) {
        // Set before the file is opened, so the read is tried once per process. If the file cannot
        // be opened the table stays empty, and callers must check that they got rows.
        loaded = true;
        const char* dir = std::getenv("VELMORA_TEST_DATA");
        std::ifstream in(std::string(dir ? dir : "tests/data") + "/model_refs.tsv");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            std::string kind;
            s >> kind;
            std::vector<double> v;
            double x;
            // Reading stops at the first token that is not a number, and the rest of that line is
            // dropped.
            while (s >> x)
                v.push_back(x);
            table.emplace(kind, v);
        }
    }
    return table;
}

// Copies the rows of one kind in file order, since a multimap keeps equal keys in order of
// insertion. An unknown kind gives an empty vector.
inline std::vector<std::vector<double>> refRows(const std::string& kind)
{
    std::vector<std::vector<double>> rows;
    auto r = refs().equal_range(kind);
    for (auto it = r.first; it != r.second; ++it)
        rows.push_back(it->second);
    return rows;
}

// A numStates x numStates matrix with row pointers, as calcPMat expects.
struct Matrix {
    // Entries start at -1 so that one the callee never writes fails the non-negative check in
    // expectRowsSumToOne(). The row pointers point into data, which must therefore keep its size.
    explicit Matrix(unsigned n) : n(n), data(n * n, -1.0), rows(n)
    {
        for (unsigned i = 0; i < n; ++i)
            rows[i] = &data[i * n];
    }
    double** p() { return rows.data(); }
    double operator()(unsigned i, unsigned j) const { return data[i * n + j]; }
    unsigned n;
    std::vector<double> data;
    std::vector<double*> rows;
};

inline void expectRowsSumToOne(const Matrix& m, double tol = 1e-14)
{
    for (unsigned i = 0; i < m.n; ++i) {
        double s = 0.0;
        for (unsigned j = 0; j < m.n; ++j) {
            EXPECT_GE(m(i, j), -1e-15);
            s += m(i, j);
        }
        EXPECT_NEAR(s, 1.0, tol) << "row " << i;
    }
}

// Expects the call to throw XLikelihood whose text contains the given part.
#define EXPECT_XLIKELIHOOD(stmt, part)                                                                    \
    do {                                                                                                  \
        try {                                                                                             \
            stmt;                                                                                         \
            ADD_FAILURE() << "no XLikelihood from " #stmt;                                                \
        } catch (const XLikelihood& e) {                                                                  \
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();                  \
        }                                                                                                 \
    } while (0)

// log |det J| of the n x n matrix a (row-major), by Gaussian elimination with pivoting.
inline double logAbsDet(std::vector<double> a, unsigned n)
{
    // The matrix is taken by value because elimination overwrites it. Row swaps change only the
    // sign of the determinant, which the absolute value drops. For rows (0,2) and (3,4) the swap
    // puts 3 on the diagonal, then 2 remains, giving log 3 + log 2 = log 6.
    double s = 0.0;
    for (unsigned c = 0; c < n; ++c) {
        unsigned piv = c;
        for (unsigned r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[piv * n + c]))
                piv = r;
        if (piv != c)
            for (unsigned k = 0; k < n; ++k)
                std::swap(a[c * n + k], a[piv * n + k]);
        const double d = a[c * n + c];
        s += std::log(std::fabs(d));
        for (unsigned r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / d;
            for (unsigned k = c; k < n; ++k)
                a[r * n + k] -= f * a[c * n + k];
        }
    }
    return s;
}

} // namespace modeltest

#endif
