// The special functions against the reference table written by
// tests/data/distfunc_refs.py (scipy, plus a second independent value where
// scipy's own error is larger than ours). A point passes when it is within the
// tolerance of either reference; the failure message reports the worst errors.
#include "probdist/DistributionFunctions.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct RefRow {
    std::string name;
    double arg[3];
    double scipy;
    double second; // NaN when there is none
};

const std::vector<RefRow>& refTable()
{
    static std::vector<RefRow> rows = [] {
        std::vector<RefRow> out;
        const char* dir = std::getenv("VELMORA_TEST_DATA");
        std::string path = std::string(dir ? dir : "tests/data") + "/distfunc_refs.tsv";
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream ss(line);
            RefRow r;
            std::string f[6];
            for (auto& s : f)
                std::getline(ss, s, '\t');
            r.name = f[0];
            for (int i = 0; i < 3; ++i)
                r.arg[i] = std::strtod(f[i + 1].c_str(), nullptr);
            r.scipy = std::strtod(f[4].c_str(), nullptr);
            r.second = std::strtod(f[5].c_str(), nullptr);
            out.push_back(r);
        }
        return out;
    }();
    return rows;
}

// Relative error, measured absolutely below 1e-290 where the references underflow.
double relErr(double got, double want)
{
    return std::fabs(got - want) / std::fmax(std::fabs(want), 1e-290);
}

struct Worst {
    double err = 0.0;
    std::string where;
    void note(double e, const RefRow& r, double got)
    {
        if (!(e <= err)) {
            err = e;
            std::ostringstream os;
            os.precision(17);
            os << r.name << "(" << r.arg[0] << ", " << r.arg[1] << ", " << r.arg[2] << ") = " << got
               << ", scipy " << r.scipy << ", second " << r.second;
            where = os.str();
        }
    }
};

// Runs one function over its rows; err(got, reference) is the error measure.
void checkTable(const std::string& name, const std::function<double(const double*)>& fn,
                const std::function<double(const RefRow&, double, double)>& err, double tol,
                const std::function<bool(const RefRow&, double)>& refused = nullptr,
                bool useSecond = true)
{
    int n = 0, bad = 0;
    Worst vsScipy, vsBest;
    for (const RefRow& r : refTable()) {
        if (r.name != name)
            continue;
        ++n;
        const double got = fn(r.arg);
        if (refused && refused(r, got))
            continue;
        const double es = err(r, got, r.scipy);
        const double e2 = (!useSecond || std::isnan(r.second)) ? es : err(r, got, r.second);
        const double best = std::fmin(es, e2);
        vsScipy.note(es, r, got);
        vsBest.note(best, r, got);
        if (!(best <= tol))
            ++bad;
    }
    ASSERT_GT(n, 0) << "no rows for " << name << " in distfunc_refs.tsv";
    std::printf("%-15s %5d points, worst error %.3g (against scipy alone %.3g)\n", name.c_str(), n,
                vsBest.err, vsScipy.err);
    EXPECT_EQ(bad, 0) << name << ": " << bad << " of " << n << " points beyond " << tol
                      << "\n  worst against the nearer reference: " << vsBest.err << " at " << vsBest.where
                      << "\n  worst against scipy alone: " << vsScipy.err << " at " << vsScipy.where;
}

double relative(const RefRow&, double got, double want)
{
    return relErr(got, want);
}

TEST(SpecialRefs, LnGamma)
{
    checkTable("lnGamma", [](const double* a) { return velmora::lnGamma(a[0]); }, relative, 1e-13);
}

TEST(SpecialRefs, GammaCDF)
{
    // Deep in the lower tail of a large shape (P near 1e-159 at shape 100) the
    // published prefactor e^(-a rlog(x/a)) carries a relative error of about
    // a * rlog * eps, which reaches 1e-13.
    checkTable("gammaCDF", [](const double* a) { return velmora::gammaCDF(a[0], a[1], a[2]); }, relative,
               2e-13);
}

TEST(SpecialRefs, GammaQuantile)
{
    // Below 1e10 times the smallest normal double the published inverse gives up
    // for large shapes, which the wrapper reports as 0.
    auto refused = [](const RefRow& r, double got) { return got == 0.0 && r.arg[0] <= 1e10 * DBL_MIN; };
    auto fn = [](const double* a) { return velmora::gammaQuantile(a[0], a[1], a[2]); };
    // gdtrix runs the same published inverse and agrees closely; gammaincinv is
    // the true quantile, which the published Schroeder steps reach to within
    // their stopping tolerance of 1e-10.
    checkTable("gammaQuantile", fn, relative, 1e-13, refused);
    checkTable("gammaQuantile", fn, relative, 1e-10, refused, false);
}

TEST(SpecialRefs, BetaCDF)
{
    // The worst points lie in tails below 1e-200 of large shapes.
    checkTable("betaCDF", [](const double* a) { return velmora::betaCDF(a[0], a[1], a[2]); }, relative,
               3e-13);
}

TEST(SpecialRefs, BetaQuantile)
{
    // The zero finder searches x when p <= 1 - p and y = 1 - x otherwise, to a
    // relative tolerance of 1e-8 (absolute 1e-50): measure the error in that
    // variable. A y found near 0 comes back as x = 1 - y, which holds it only to
    // two units in the last place of 1.
    auto err = [](const RefRow& r, double got, double want) {
        const double p = r.arg[0];
        double floor = 1e-50;
        if (p > 1.0 - p) {
            got = 1.0 - got;
            want = 1.0 - want;
            floor = 2.0 * DBL_EPSILON;
        }
        return std::fabs(got - want) / std::fmax(1e-8 * std::fabs(want), floor);
    };
    checkTable("betaQuantile", [](const double* a) { return velmora::betaQuantile(a[0], a[1], a[2]); }, err,
               1.0);
}

TEST(SpecialRefs, NormalCDF)
{
    checkTable("normalCDF", [](const double* a) { return velmora::normalCDF(a[0], a[1], a[2]); }, relative,
               1e-13);
}

TEST(SpecialRefs, NormalQuantile)
{
    checkTable("normalQuantile", [](const double* a) { return velmora::normalQuantile(a[0], a[1], a[2]); },
               relative, 1e-13);
}

} // namespace
