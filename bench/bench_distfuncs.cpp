// Calls per second of each special function, over arguments that visit the
// main branches (small and large shapes, both tails).
//   bench_distfuncs [calls per function, default 200000]
#include "probdist/DistributionFunctions.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// What the three values mean depends on the function under test, since the lambdas in main pass
// them on in order. For the CDFs a is the point and for the quantiles a probability; lnGamma reads
// a alone and the other two stay 0.
struct Args {
    double a, b, c;
};

// Storing the sum in a volatile makes the results observable, so the optimiser cannot drop the
// timed calls as dead code.
volatile double sink;

void run(const char* name, const std::vector<Args>& args, long calls,
         const std::function<double(const Args&)>& fn)
{
    // One warm-up pass, then the best of three timed passes.
    double s = 0.0;
    for (const Args& x : args)
        s += fn(x);
    double best = 1e300;
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        long n = 0;
        // The count is tested only between whole passes, so each argument weighs the same and n
        // can exceed calls: 14 lnGamma arguments and 200000 calls give 14286 passes, n = 200004.
        // Hence the division by n below. An empty args would never end this loop.
        while (n < calls) {
            for (const Args& x : args) {
                s += fn(x);
                ++n;
            }
        }
        const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, sec / double(n));
    }
    sink = s;
    std::printf("%-14s %12.0f calls/s  (%.3f us/call)\n", name, 1.0 / best, best * 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace velmora;
    const long calls = argc > 1 ? std::atol(argv[1]) : 200000;
    const double shapes[] = {0.05, 0.5, 1.0, 2.3, 7.0, 45.0, 900.0};
    const double probs[] = {1e-12, 0.01, 0.3, 0.5, 0.8, 0.99, 1.0 - 1e-9};

    std::vector<Args> lg, gc, gq, bc, bq, nc, nq;
    for (double a : shapes) {
        lg.push_back({a, 0, 0});
        lg.push_back({a * 13.7, 0, 0});
        // Points are multiples of the shape, so each shape is evaluated on both sides of it: shape
        // 45 gives 4.5, 40.5, 58.5 and 180.
        for (double m : {0.1, 0.9, 1.3, 4.0})
            gc.push_back({a * m, a, 1.0});
        for (double p : probs)
            gq.push_back({p, a, 1.0});
        for (double b : {0.3, 2.0, 60.0}) {
            for (double x : {0.02, 0.4, 0.9})
                bc.push_back({x, a, b});
            for (double p : {0.01, 0.5, 0.97})
                bq.push_back({p, a, b});
        }
    }
    // The step 0.75 is exact in binary, so z reaches 0 and 9 without drift and the loop yields 25
    // points.
    for (double z = -9.0; z <= 9.0; z += 0.75)
        nc.push_back({z, 0.0, 1.0});
    for (double p : probs)
        nq.push_back({p, 0.0, 1.0});

    std::printf("special functions, %ld calls each (best of 3)\n", calls);
    run("lnGamma", lg, calls, [](const Args& x) { return lnGamma(x.a); });
    run("gammaCDF", gc, calls, [](const Args& x) { return gammaCDF(x.a, x.b, x.c); });
    // The gamma quantile gets a tenth of the calls and the beta quantile a fiftieth, 20000 and
    // 4000 by default. The printed rates stay comparable because run divides by the calls it made.
    run("gammaQuantile", gq, calls / 10, [](const Args& x) { return gammaQuantile(x.a, x.b, x.c); });
    run("betaCDF", bc, calls, [](const Args& x) { return betaCDF(x.a, x.b, x.c); });
    run("betaQuantile", bq, calls / 50, [](const Args& x) { return betaQuantile(x.a, x.b, x.c); });
    run("normalCDF", nc, calls, [](const Args& x) { return normalCDF(x.a, x.b, x.c); });
    run("normalQuantile", nq, calls, [](const Args& x) { return normalQuantile(x.a, x.b, x.c); });
    return 0;
}
