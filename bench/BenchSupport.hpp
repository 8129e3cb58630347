#ifndef VELMORA_BENCH_BENCHSUPPORT_HPP
#define VELMORA_BENCH_BENCHSUPPORT_HPP

// What the benchmarks share: their command line, their clock and the model
// of the chains that time the moves.

#include "models/GTR.hpp"
#include "probdist/DirichletDistribution.hpp"
#include "probdist/ExponentialDistribution.hpp"

#include <chrono>
#include <cstdlib>
#include <vector>

namespace velmora {
namespace bench {

// Argument i of the command line as a number, or fallback when it is absent.
inline unsigned argument(int argc, char** argv, int i, unsigned fallback)
{
    return argc > i ? static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)) : fallback;
}

typedef std::chrono::steady_clock Clock;

inline double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// GTR+G4 with Dirichlet priors on the exchange rates and frequencies, an
// exponential prior on the gamma shape and exponential(10) edge lengths.
inline boost::shared_ptr<GTR> gtrWithPriors()
{
    boost::shared_ptr<GTR> m(new GTR());
    m->setRelRates({1.0, 4.0, 0.8, 1.2, 4.5, 1.0});
    m->setNucleotideFreqs(0.3, 0.2, 0.22, 0.28);
    m->setNGammaRates(4);
    m->setShape(0.5);
    m->setRelRatePrior(boost::shared_ptr<DirichletDistribution>(new DirichletDistribution(std::vector<double>(6, 1.0))));
    m->setStateFreqPrior(boost::shared_ptr<DirichletDistribution>(new DirichletDistribution(std::vector<double>(4, 1.0))));
    m->setDiscreteGammaShapePrior(ProbDistShPtr(new ExponentialDistribution(1.0)));
    m->setInternalEdgeLenPrior(ProbDistShPtr(new ExponentialDistribution(10.0)));
    m->setExternalEdgeLenPrior(ProbDistShPtr(new ExponentialDistribution(10.0)));
    return m;
}

} // namespace bench
} // namespace velmora

#endif
