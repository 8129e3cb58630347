/*
 * Runs a minimiser that needs only function values on problems with known minima, and checks the
 * point, the value and the number of evaluations. The objectives count their calls in globals,
 * which a test resets just before the run it measures. A run makes a workspace over the caller's
 * point, lets praxis move that point in place and return the value, and then frees the workspace.
 * Some tests start this same program as a child process, because the random generator keeps its
 * state between runs. The rest feed in bad arguments, bad objective values and functions without a
 * minimum.
 */
#include "mcmc/Praxis.hpp"
#include "models/XLikelihood.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using velmora::PraxisObjective;
using velmora::PraxisWorkspace;
using velmora::praxis;
using velmora::praxisFreeMatrix;
using velmora::praxisFreeWorkspace;
using velmora::praxisNewMatrix;
using velmora::praxisNewWorkspace;

namespace {

// An objective receives only the point and one int, so it has no other way to report its calls
// than a global. A test that evaluates the objective again after a run must read the count first.
long gCalls = 0;

double sq(double a) { return a * a; }

// Minimum 0 at (1, -2).
double separableBowl(const double* x, int)
{
    ++gCalls;
    return sq(x[0] - 1.0) + 10.0 * sq(x[1] + 2.0);
}

// Minimum 0 at (1, 1).
double rosenbrock2(const double* x, int)
{
    ++gCalls;
    return 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]);
}

// Two independent Rosenbrock valleys: the one minimum is at (1, 1, 1, 1).
double rosenbrock4(const double* x, int)
{
    ++gCalls;
    return 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]) + 100.0 * sq(x[3] - x[2] * x[2]) +
           sq(1.0 - x[2]);
}

// Powell's singular function: minimum 0 at the origin, singular Hessian there.
double powellSingular(const double* x, int)
{
    ++gCalls;
    // Where x0 = -10 x1 and x2 = x3 the two plain squares vanish and only fourth powers remain. An
    // error d in x then changes the value only by the order of d^4, which is why cases() marks
    // this problem as singular.
    return sq(x[0] + 10.0 * x[1]) + 5.0 * sq(x[2] - x[3]) + sq(sq(x[1] - 2.0 * x[2])) +
           10.0 * sq(sq(x[0] - x[3]));
}

// Box's three-dimensional function: minimum 0 at (1, 10, 1).
double box3(const double* x, int)
{
    ++gCalls;
    double s = 0.0;
    // Ten sample points, t = 0.1 to 1.0; at (1, 10, 1) the exponentials cancel in each of them.
    // The value is also 0 at (10, 1, -1) and wherever x0 = x1 with x2 = 0, so the expected point
    // depends on the start given in cases().
    for (int i = 1; i <= 10; ++i) {
        const double t = 0.1 * i;
        s += sq(std::exp(-t * x[0]) - std::exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10.0 * t)));
    }
    return s;
}

// (x - c)' A (x - c) with A = Q diag(1, ..., 1e12) Q', Q the reflection
// through u = (1, ..., 6): ill-conditioned and not aligned with any axis.
const double kBowlCentre[6] = {1.0, 1.5, 2.0, 2.5, 3.0, 3.5};
double rotatedBowl6(const double* x, int)
{
    ++gCalls;
    double dx[6], ud = 0.0, uu = 0.0;
    // Collects u'dx and u'u = 1 + 4 + ... + 36 = 91, so that the reflection can be applied without
    // forming Q.
    for (int i = 0; i < 6; ++i) {
        dx[i] = x[i] - kBowlCentre[i];
        ud += (i + 1) * dx[i];
        uu += sq(i + 1.0);
    }
    double f = 0.0;
    // Component i of Q'dx is dx[i] - 2 (u'dx / u'u) u[i]; a reflection is its own transpose, so Q
    // and Q' need no separate treatment. The weights grow by a factor of 10^2.4 per component,
    // from 1 to 1e12.
    for (int i = 0; i < 6; ++i)
        f += std::pow(10.0, 12.0 * i / 5.0) * sq(dx[i] - 2.0 * ud / uu * (i + 1));
    return f;
}

// (x - 1)' H (x - 1) with H the 8 x 8 Hilbert matrix (condition about 1.5e10).
double hilbertBowl8(const double* x, int)
{
    ++gCalls;
    double f = 0.0;
    // With indices from 0, the entry 1 / (i + j + 1) runs from 1 down to 1/15.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            f += (x[i] - 1.0) * (x[j] - 1.0) / (i + j + 1.0);
    return f;
}

// Not quadratic, minimum 1 at the off-axis point (2, 1).
double offAxis(const double* x, int)
{
    ++gCalls;
    // At (2, 1) both u and s are 0. There log1p(u * u) has its least value 0 and exp(s) - s its
    // least value 1, which gives the minimum of 1.
    const double u = x[0] - x[1] - 1.0, s = x[0] + x[1] - 3.0;
    return std::log1p(u * u) + std::exp(s) - s;
}

// One variable: minimum 2 - 2 ln 2 at ln 2.
double oneDimensional(const double* x, int)
{
    ++gCalls;
    return std::exp(x[0]) - 2.0 * x[0];
}

// One row of the table in cases(). The flags at the end default to false, so a row lists them only
// as far as the last one it sets.
struct Problem {
    const char* name;
    PraxisObjective f;
    std::vector<double> start;
    std::vector<double> xmin;
    double fmin;
    long maxCalls;          // per run, with a wide margin over what the method needs
    bool singular = false;  // flat to fourth order: x is resolved to about sqrt(t0)
    // Gives the workspace an epsilon of 2^-23 instead of 2^-52; the objective itself still
    // computes in double.
    bool singlePrecision = false;
    // Sets the workspace's illConditioned flag before the run, which a new workspace has as false.
    bool startIllConditioned = false;
};

struct Case {
    Problem p;
    double t0;
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter; without
// it a Case would appear as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.p.name << " t0=" << c.t0; }

// GoogleTest allows only letters, digits and underscores here and rejects duplicate names, so the
// tolerance becomes a suffix: 1e-5 is above 1e-6 and gives _t1e5, 1e-8 gives _t1e8. A third
// tolerance in cases() would need a suffix of its own.
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.p.name) + (info.param.t0 > 1e-6 ? "_t1e5" : "_t1e8");
}

double norm(const std::vector<double>& v)
{
    double s = 0.0;
    for (double a : v)
        s += a * a;
    return std::sqrt(s);
}

class PraxisMinima : public testing::TestWithParam<Case> {};

// Three runs in a row, so that the minimum is reached whatever state the
// shared random generator is in.
TEST_P(PraxisMinima, ReachesKnownMinimumWithinTolerance)
{
    const Problem& p = GetParam().p;
    const double t0 = GetParam().t0;
    const double eps = p.singlePrecision ? std::ldexp(1.0, -23) : std::ldexp(1.0, -52);
    // The tolerance the method works to: t0 plus sqrt(eps) relative to |x|.
    const double tol = t0 + std::sqrt(eps) * norm(p.xmin);
    for (int run = 0; run < 3; ++run) {
        // The workspace points at this buffer, so the vector must not be resized while the
        // workspace is in use. A fresh copy of the start keeps the three runs from beginning at
        // the minimum already found.
        std::vector<double> x = p.start;
        PraxisWorkspace* w = praxisNewWorkspace(x.data(), static_cast<unsigned>(x.size()), p.singlePrecision);
        ASSERT_NE(w, nullptr);
        w->illConditioned = p.startIllConditioned;
        gCalls = 0;
        const double value = praxis(t0, 1.0, static_cast<unsigned>(x.size()), p.f, 0, w);
        // Saved now, because the check of the returned point further down evaluates the objective
        // once more.
        const long calls = gCalls;
        praxisFreeWorkspace(w);

        double dx = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
            dx = std::max(dx, std::fabs(x[i] - p.xmin[i]));
        // For t0 = 1e-5 a singular problem may be off by about 3.2e-3. Otherwise the limit is ten
        // times tol: for Rosenbrock2, |xmin| is 1.414 and sqrt(eps) is 1.5e-8, so tol is about
        // 1.002e-5 for t0 = 1e-5 and 3.1e-8 for t0 = 1e-8.
        if (p.singular)
            EXPECT_LE(dx, std::sqrt(t0)) << "run " << run;
        else
            EXPECT_LE(dx, 10.0 * tol) << "run " << run;
        // The slack is relative, so where fmin is 0 there is none and a negative value fails.
        EXPECT_GE(value, p.fmin - 1e-15 * std::fabs(p.fmin));
        // Near a quadratic minimum the excess in the value goes with the square of the error in x,
        // hence tol squared: about 1e-10 for t0 = 1e-5.
        EXPECT_LE(value - p.fmin, tol * tol) << "run " << run;
        // The value returned is the value at the point returned.
        const double again = p.f(x.data(), 0);
        EXPECT_NEAR(again, value, 1e-13 * std::max(1.0, std::fabs(value)));
        EXPECT_LE(calls, p.maxCalls) << "run " << run;
        EXPECT_GT(calls, static_cast<long>(x.size())) << "run " << run;
    }
}

// Crosses the 11 problems with two tolerances, which gives 22 cases. Each Case holds its own copy
// of the Problem, so nothing refers to the local array after the return.
std::vector<Case> cases()
{
    const Problem problems[] = {
        {"SeparableBowl", separableBowl, {0, 0}, {1, -2}, 0.0, 300},
        {"Rosenbrock2", rosenbrock2, {-1.2, 1}, {1, 1}, 0.0, 600},
        {"Rosenbrock4", rosenbrock4, {-1.2, 1, -1.2, 1}, {1, 1, 1, 1}, 0.0, 1500},
        {"PowellSingular", powellSingular, {3, -1, 0, 1}, {0, 0, 0, 0}, 0.0, 3000, true},
        {"Box3", box3, {0, 10, 20}, {1, 10, 1}, 0.0, 1000},
        {"RotatedBowl6", rotatedBowl6, {0, 0, 0, 0, 0, 0}, {1, 1.5, 2, 2.5, 3, 3.5}, 0.0, 2500},
        {"HilbertBowl8", hilbertBowl8, std::vector<double>(8, 0.0), std::vector<double>(8, 1.0), 0.0, 1000},
        {"OffAxis", offAxis, {0, 0}, {2, 1}, 1.0, 400},
        {"OneDimensional", oneDimensional, {5}, {std::log(2.0)}, 2.0 - 2.0 * std::log(2.0), 200},
        {"Rosenbrock2SinglePrecision", rosenbrock2, {-1.2, 1}, {1, 1}, 0.0, 800, false, true},
        {"Rosenbrock2StartedIllConditioned", rosenbrock2, {-1.2, 1}, {1, 1}, 0.0, 800, false, false, true},
    };
    std::vector<Case> out;
    for (const Problem& p : problems)
        for (double t0 : {1e-5, 1e-8})
            out.push_back({p, t0});
    return out;
}

INSTANTIATE_TEST_SUITE_P(StandardFunctions, PraxisMinima, testing::ValuesIn(cases()), caseName);

TEST(Praxis, WorkedExampleFromTheOrigin)
{
    double x[2] = {0.0, 0.0};
    PraxisWorkspace* w = praxisNewWorkspace(x, 2, false);
    ASSERT_NE(w, nullptr);
    const double value = praxis(1e-5, 1.0, 2, separableBowl, 0, w);
    praxisFreeWorkspace(w);
    EXPECT_NEAR(value, 0.0, 1e-5);
    EXPECT_NEAR(x[0], 1.0, 1e-3);
    EXPECT_NEAR(x[1], -2.0, 1e-3);
}

TEST(Praxis, ExtraArgumentReachesTheObjective)
{
    // A lambda can turn into a function pointer only if it captures nothing, so the value seen
    // goes through a static. It is set by a separate statement because a static is initialised
    // only once, even if the test is repeated in one process.
    static int seen;
    seen = 0;
    auto f = [](const double* x, int extra) {
        seen = extra;
        return sq(x[0] - extra);
    };
    double x = 0.0;
    PraxisWorkspace* w = praxisNewWorkspace(&x, 1, false);
    const double value = praxis(1e-5, 1.0, 1, f, 7, w);
    praxisFreeWorkspace(w);
    EXPECT_EQ(seen, 7);
    EXPECT_NEAR(x, 7.0, 1e-5);
    EXPECT_LE(value, 1e-10);
}

// ---- Runs in a fresh process: the generator state lives for the whole
// process, so bit-for-bit comparisons need a process of their own each.

const char* const kChildVariable = "VELMORA_PRAXIS_CHILD";

// The format %a writes a double exactly, in hexadecimal, so a comparison of the printed lines
// compares the results without rounding. The word PRAXIS at the start is what childOutput looks
// for.
void printRun(const char* label, double t0, double h0, PraxisObjective f, std::vector<double> x)
{
    PraxisWorkspace* w = praxisNewWorkspace(x.data(), static_cast<unsigned>(x.size()), false);
    gCalls = 0;
    const double value = praxis(t0, h0, static_cast<unsigned>(x.size()), f, 0, w);
    praxisFreeWorkspace(w);
    std::printf("PRAXIS %s %a %ld", label, value, gCalls);
    for (double v : x)
        std::printf(" %a", v);
    std::printf("\n");
}

// Run only from ChildOutput below.
TEST(PraxisChild, DISABLED_Run)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs. The variable selects the runs to
    // print; if disabled tests are switched on by hand without it, the test is skipped.
    const char* c = std::getenv(kChildVariable);
    if (!c)
        GTEST_SKIP() << kChildVariable << " is not set";
    const std::string which = c;
    const std::vector<double> powellStart = {3, -1, 0, 1};
    if (which == "twice") {
        printRun("first", 1e-5, 1.0, rosenbrock4, {-1.2, 1, -1.2, 1});
        printRun("second", 1e-5, 1.0, rosenbrock4, {-1.2, 1, -1.2, 1});
    } else if (which == "published") {
        printRun("run", 1e-5, 1.0, powellSingular, powellStart);
    } else if (which == "zero") {
        printRun("run", 0.0, 0.0, powellSingular, powellStart);
    } else if (which == "negative") {
        printRun("run", -3.0, -0.5, powellSingular, powellStart);
    }
}

// The PRAXIS lines that a fresh process of this program prints for the case.
std::vector<std::string> childOutput(const std::string& which)
{
    char exe[4096];
    // On Linux this link leads to the running program. readlink adds no terminating null, so it is
    // given one byte less than the buffer holds, and the null is written below.
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0)
        return {"no executable"};
    exe[len] = '\0';
    // popen passes this to the shell. The assignment in front sets the variable for the child
    // alone and leaves this process's environment as it is; the quotes keep a path with spaces in
    // one piece.
    const std::string cmd = std::string(kChildVariable) + "=" + which + " '" + exe +
                            "' --gtest_filter=PraxisChild.DISABLED_Run --gtest_also_run_disabled_tests";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return {"popen failed"};
    std::vector<std::string> lines;
    char buf[4096];
    // GoogleTest writes its own progress lines to the same output, so only lines with the
    // seven-character prefix are kept.
    while (std::fgets(buf, sizeof buf, pipe))
        if (std::strncmp(buf, "PRAXIS ", 7) == 0)
            lines.push_back(buf);
    const int status = pclose(pipe);
    // The extra line makes the callers' checks on the number of lines fail even if the child
    // printed its results before it failed.
    if (status != 0)
        lines.push_back("child failed");
    return lines;
}

// Two children make the same pair of runs, so their output must agree line for line. Within one
// child the comparison starts at the first space after position 7, which drops the labels "first"
// and "second"; with them the lines would differ in any case.
TEST(PraxisFreshProcess, RunsAreReproducibleBitForBitAndTheGeneratorCarriesOver)
{
    const std::vector<std::string> a = childOutput("twice"), b = childOutput("twice");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a, b);
    // The second run starts where the first left the generator: its random
    // steps differ, and so do the low bits of its result.
    EXPECT_NE(a[0].substr(a[0].find(' ', 7)), a[1].substr(a[1].find(' ', 7)));
}

// Each call starts a new process, so the three runs begin with the generator in the same state and
// must match exactly the run with t0 = 1e-5 and h0 = 1.
TEST(PraxisFreshProcess, NonPositiveToleranceAndStepMeanTheDefaults)
{
    const std::vector<std::string> published = childOutput("published");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(childOutput("zero"), published);
    EXPECT_EQ(childOutput("negative"), published);
}

// ---- Faults

double neverCalled(const double*, int)
{
    ++gCalls;
    return 0.0;
}

// Each row spoils one argument and leaves the others valid, so that a missing check shows up under
// its own label.
TEST(PraxisFaults, BadArgumentsAreRefusedBeforeAnyEvaluation)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Bad {
        const char* what;
        double t0, h0;
        unsigned n;
        bool noWorkspace, noObjective;
        double x0;
    } bads[] = {
        {"n = 0", 1e-5, 1.0, 0, false, false, 0.0},
        {"n differs from the work area", 1e-5, 1.0, 3, false, false, 0.0},
        {"no work area", 1e-5, 1.0, 2, true, false, 0.0},
        {"no objective", 1e-5, 1.0, 2, false, true, 0.0},
        {"NaN tolerance", nan, 1.0, 2, false, false, 0.0},
        {"infinite tolerance", inf, 1.0, 2, false, false, 0.0},
        {"minus infinite tolerance", -inf, 1.0, 2, false, false, 0.0},
        {"NaN step", 1e-5, nan, 2, false, false, 0.0},
        {"infinite step", 1e-5, inf, 2, false, false, 0.0},
        {"NaN start", 1e-5, 1.0, 2, false, false, nan},
        {"infinite start", 1e-5, 1.0, 2, false, false, -inf},
    };
    for (const Bad& b : bads) {
        // Only the second coordinate is spoiled; a check of the first alone would let these rows
        // through.
        double x[2] = {0.5, b.x0};
        PraxisWorkspace* w = praxisNewWorkspace(x, 2, false);
        gCalls = 0;
        EXPECT_THROW(praxis(b.t0, b.h0, b.n, b.noObjective ? nullptr : neverCalled, 0,
                            b.noWorkspace ? nullptr : w),
                     XLikelihood)
            << b.what;
        EXPECT_EQ(gCalls, 0) << b.what;
        praxisFreeWorkspace(w);
    }
}

TEST(PraxisFaults, WorkspaceRefusesNoPoint)
{
    // A null point is refused only together with a positive n: the test for no variables passes
    // null with n = 0 and gets a workspace.
    EXPECT_THROW(praxisNewWorkspace(nullptr, 2, false), XLikelihood);
}

// ---- Fewer than two variables: the main iteration cannot end by itself there.

double gOffset = 0.0;
// gOffset lets a test turn the value into NaN between two runs with the same workspace, since NaN
// plus anything is NaN.
double constantValue(const double*, int extra)
{
    ++gCalls;
    return 2.5 + extra + gOffset;
}

TEST(PraxisFewVariables, NoVariablesGiveTheFunctionValue)
{
    PraxisWorkspace* w = praxisNewWorkspace(nullptr, 0, false);
    ASSERT_NE(w, nullptr);
    gCalls = 0;
    // One evaluation gives 2.5 + 4 + 0 = 6.5; with no variables there is nothing to search.
    EXPECT_EQ(praxis(1e-5, 1.0, 0, constantValue, 4, w), 6.5);
    EXPECT_EQ(gCalls, 1);
    gOffset = std::nan("");
    EXPECT_THROW(praxis(1e-5, 1.0, 0, constantValue, 0, w), XLikelihood);
    // Restored before the next call, so that the exception there can come only from n = 1 against
    // a workspace made for 0, not from a NaN value.
    gOffset = 0.0;
    EXPECT_THROW(praxis(1e-5, 1.0, 1, constantValue, 0, w), XLikelihood); // made for 0
    praxisFreeWorkspace(w);
}

double flatLine(const double*, int)
{
    ++gCalls;
    return 1.0;
}
double vee(const double* x, int)
{
    ++gCalls;
    return std::fabs(x[0] - 0.7);
}
// Every x up to 1 gives 0, so a search from 3 reaches a region where all points tie and no step
// improves.
double plateau(const double* x, int)
{
    ++gCalls;
    return sq(std::max(0.0, x[0] - 1.0));
}
double quartic(const double* x, int)
{
    ++gCalls;
    return sq(sq(x[0] - 1.0));
}
double farAway(const double* x, int)
{
    ++gCalls;
    return sq(x[0] - 1e4);
}
double negLogLikOfLogRate(const double* x, int)
{
    // Poisson counts 10 in time 3, rate e^x: minimum at ln(10/3).
    ++gCalls;
    // The derivative 3 e^x - 10 is zero where e^x = 10/3; the value there is 10 - 10 ln(10/3),
    // about -2.04.
    return -(10.0 * x[0] - 3.0 * std::exp(x[0]));
}

// Flat stretches used to keep the search stepping until its evaluation cap
// (140,000 calls); these end in a few dozen, at a point where the function
// takes its least value (any point for the flat line and the plateau).
TEST(PraxisFewVariables, OneVariableEndsPromptlyAtTheMinimum)
{
    // An xmin of NaN means that no single point is the minimum, and the check on x is left out.
    // The two tolerances follow the shape of the function: for the kink the errors in x and in the
    // value are equal, for the quartic 1e-2 in x gives (1e-2)^4 = 1e-8, and for the far minimum
    // 1e-4 gives 1e-8.
    const struct {
        const char* what;
        PraxisObjective f;
        double start, xmin, fmin, xTolerance, fTolerance;
    } cases[] = {
        {"flat", flatLine, 0.3, std::nan(""), 1.0, 0.0, 0.0},
        {"plateau", plateau, 3.0, std::nan(""), 0.0, 0.0, 0.0},
        {"kink", vee, 0.0, 0.7, 0.0, 1e-5, 1e-5},
        {"quartic", quartic, 0.0, 1.0, 0.0, 1e-2, 1e-8},
        {"far away", farAway, 0.0, 1e4, 0.0, 1e-4, 1e-8},
        {"log rate", negLogLikOfLogRate, 0.0, std::log(10.0 / 3.0), 3.0 * (10.0 / 3.0) - 10.0 * std::log(10.0 / 3.0),
         1e-5, 1e-9},
    };
    for (const auto& c : cases) {
        for (double t0 : {1e-5, 1e-8}) {
            double x = c.start;
            PraxisWorkspace* w = praxisNewWorkspace(&x, 1, false);
            gCalls = 0;
            const double value = praxis(t0, 1.0, 1, c.f, 0, w);
            praxisFreeWorkspace(w);
            EXPECT_LE(gCalls, 100) << c.what;
            EXPECT_NEAR(value, c.fmin, c.fTolerance) << c.what;
            // Equality is exact on purpose: the value returned must have been computed at the very
            // point left in x, not at a neighbour.
            EXPECT_EQ(c.f(&x, 0), value) << c.what;
            if (!std::isnan(c.xmin)) {
                EXPECT_NEAR(x, c.xmin, std::max(c.xTolerance, t0)) << c.what;
            }
        }
    }
}

TEST(PraxisFewVariables, OneVariableWithoutAMinimumIsRefused)
{
    double x = 0.0;
    PraxisWorkspace* w = praxisNewWorkspace(&x, 1, false);
    gCalls = 0;
    try {
        praxis(1e-5, 1.0, 1, [](const double* p, int) { ++gCalls; return -p[0]; }, 0, w);
        ADD_FAILURE() << "no exception";
    } catch (const XLikelihood& e) {
        EXPECT_NE(std::string(e.what()).find("no minimum along its one variable"), std::string::npos) << e.what();
    }
    praxisFreeWorkspace(w);
    EXPECT_LT(gCalls, 1000);
    // A refused run leaves the caller's point at its start, not at the far end of the search.
    EXPECT_EQ(x, 0.0);
}

// Finite for a number of calls, then a bad value.
long gBadAfter = 0, gBadCalls = 0;
double gBadValue = 0.0;
// Gives Rosenbrock values for the first gBadAfter calls and gBadValue from then on. The test must
// reset gBadCalls before each run.
double turnsBad(const double* x, int)
{
    if (++gBadCalls > gBadAfter)
        return gBadValue;
    return 100.0 * sq(x[1] - x[0] * x[0]) + sq(1.0 - x[0]);
}

TEST(PraxisFaults, NonFiniteObjectiveValueIsRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        long after;
        double value;
    } faults[] = {{0, inf}, {0, std::nan("")}, {25, std::nan("")}, {40, -inf}, {60, inf}};
    for (const auto& fault : faults) {
        double x[2] = {-1.2, 1.0};
        PraxisWorkspace* w = praxisNewWorkspace(x, 2, false);
        gBadCalls = 0;
        gBadAfter = fault.after;
        gBadValue = fault.value;
        try {
            praxis(1e-5, 1.0, 2, turnsBad, 0, w);
            ADD_FAILURE() << "no exception for " << fault.value << " after " << fault.after;
        } catch (const XLikelihood& e) {
            EXPECT_NE(std::string(e.what()).find("objective function returned"), std::string::npos) << e.what();
        }
        // The run has to stop at the first bad value: with after = 25, the 26th call is the last.
        EXPECT_EQ(gBadCalls, fault.after + 1);
        EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]));
        praxisFreeWorkspace(w);
    }
}

// Derives from no standard exception, so a handler for std::exception inside the search would not
// match it.
struct ObjectiveError {
    int code;
};

double throwsOwnError(const double* x, int)
{
    // separableBowl counts the call again, so gCalls rises by two per evaluation: it stands at 30
    // after 15 evaluations, and the 16th throws.
    if (++gCalls > 30)
        throw ObjectiveError{42};
    return separableBowl(x, 0);
}

TEST(PraxisFaults, ExceptionsOfTheObjectivePassThroughUnchanged)
{
    double x[2] = {0.0, 0.0};
    PraxisWorkspace* w = praxisNewWorkspace(x, 2, false);
    gCalls = 0;
    try {
        praxis(1e-5, 1.0, 2, throwsOwnError, 0, w);
        ADD_FAILURE() << "no exception";
    } catch (const ObjectiveError& e) {
        EXPECT_EQ(e.code, 42);
    }
    // The work area is still the caller's, and still usable.
    x[0] = x[1] = 0.0;
    EXPECT_NEAR(praxis(1e-5, 1.0, 2, separableBowl, 0, w), 0.0, 1e-10);
    praxisFreeWorkspace(w);
}

// Without a lower bound, or with noise below the tolerance, the stopping rule
// alone could keep the search going for ever.
double noLowerBound(const double* x, int)
{
    ++gCalls;
    return -(x[0] + 2.0 * x[1]);
}

// A bowl with noise made from the bits of x. The same point gives the same value each time, but
// close neighbours get unrelated noise, so small steps show no steady descent.
double noisyBowl(const double* x, int)
{
    ++gCalls;
    std::uint64_t h = 1469598103934665603ull;
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
        s += sq(x[i] - 1.0);
        std::uint64_t bits;
        // Copying the bytes reads the bits of the double without breaking the aliasing rules, as a
        // pointer cast would.
        std::memcpy(&bits, &x[i], sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
        h ^= h >> 29;
    }
    // The shift leaves 53 bits, which a double holds exactly; times 2^-53 they give a fraction in
    // [0, 1), so the noise stays below 1e-3.
    return s + 1e-3 * static_cast<double>(h >> 11) * 0x1.0p-53;
}

// In two variables an objective without a lower bound must still return a finite value and point,
// whereas the search in one variable throws.
TEST(PraxisFaults, EveryRunEnds)
{
    const struct {
        PraxisObjective f;
        unsigned n;
    } runs[] = {{noLowerBound, 2}, {noisyBowl, 3}};
    for (const auto& r : runs) {
        std::vector<double> x(r.n, 0.0);
        PraxisWorkspace* w = praxisNewWorkspace(x.data(), r.n, false);
        gCalls = 0;
        const double value = praxis(1e-5, 1.0, r.n, r.f, 0, w);
        praxisFreeWorkspace(w);
        EXPECT_TRUE(std::isfinite(value));
        EXPECT_LT(gCalls, 200000);
        for (double v : x)
            EXPECT_TRUE(std::isfinite(v));
    }
}

// ---- Allocation

TEST(PraxisMemory, MatrixIsZeroFilledRowsIntoOneBlock)
{
    void** m = praxisNewMatrix(sizeof(double), 3, 5);
    ASSERT_NE(m, nullptr);
    for (unsigned i = 0; i < 3; ++i) {
        // Row i starts i * 5 elements after row 0: with doubles of 8 bytes, row 2 is 80 bytes on.
        EXPECT_EQ(static_cast<char*>(m[i]), static_cast<char*>(m[0]) + i * 5 * sizeof(double));
        for (unsigned j = 0; j < 5; ++j)
            EXPECT_EQ(static_cast<double*>(m[i])[j], 0.0);
    }
    praxisFreeMatrix(m);
    praxisFreeMatrix(nullptr);

    // An empty matrix gives null, just as a failed allocation does, so a caller cannot tell the
    // two apart by the result.
    EXPECT_EQ(praxisNewMatrix(sizeof(double), 0, 5), nullptr);
    EXPECT_EQ(praxisNewMatrix(sizeof(double), 5, 0), nullptr);
    EXPECT_EQ(praxisNewMatrix(0, 5, 5), nullptr);
    // Sizes past the address space fail cleanly instead of wrapping around.
    EXPECT_EQ(praxisNewMatrix(sizeof(double), 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
}

TEST(PraxisMemory, NewWorkspaceIsZeroFilled)
{
    double x[3] = {1, 2, 3};
    for (bool single : {false, true}) {
        PraxisWorkspace* w = praxisNewWorkspace(x, 3, single);
        ASSERT_NE(w, nullptr);
        // The workspace keeps the caller's pointer and no copy, so the array has to outlive its
        // use.
        EXPECT_EQ(w->x, x);
        EXPECT_EQ(w->n, 3u);
        EXPECT_FALSE(w->illConditioned);
        EXPECT_EQ(w->machineEpsilon, single ? 0x1p-23 : 0x1p-52);
        for (unsigned i = 0; i < 3; ++i)
            for (unsigned j = 0; j < 3; ++j)
                EXPECT_EQ(static_cast<double*>(w->V[i])[j], 0.0);
        for (unsigned i = 0; i < 18; ++i)
            EXPECT_EQ(w->work[i], 0.0);
        praxisFreeWorkspace(w);
    }
    praxisFreeWorkspace(nullptr);
    // A matrix too large to allocate: null, with nothing left behind.
    EXPECT_EQ(praxisNewWorkspace(x, 0xFFFFFFFFu, false), nullptr);
}

} // namespace
