#include "probdist/Lot.hpp"
#include "probdist/XProbDist.hpp"

#include <cmath>
#include <ctime>
#include <string>

namespace velmora {

namespace {
// The double nearest 1/(2^31 - 2): bits 0x3E00000000400000.
const double kRecip = 4.656612877414201e-10;
}

unsigned Lot::clockSeed()
{
    return static_cast<unsigned>(static_cast<std::uint64_t>(std::time(nullptr)) & 0xFFFFFFFFu);
}

// A multiple of 2^31 - 1 would pin the state at 2^31 - 1 for ever (uniform() == 1),
// so such a seed takes the clock rule of seed 0; so does a clock value that is one.
unsigned Lot::usableSeed(unsigned s)
{
    while (s % 0x7FFFFFFFu == 0) {
        s = clockSeed();
        if (s % 0x7FFFFFFFu == 0)
            s += 1;
    }
    return s;
}

Lot::Lot() : Lot(0) {}

Lot::Lot(unsigned seed)
{
    if (seed == 0xFFFFFFFFu)
        seed = 0;
    initSeed = currSeed = usableSeed(seed);
}

void Lot::setSeed(unsigned s)
{
    // 0xFFFFFFFF is kept here (it is congruent to 1); only 0 means the clock.
    initSeed = currSeed = usableSeed(s);
}

double Lot::uniform()
{
    currSeed = step(currSeed);
    return static_cast<double>(currSeed - 1u) * kRecip;
}

unsigned Lot::sampleUInt(unsigned n)
{
    if (n == 0)
        throw XProbDist("Lot::sampleUInt requires n > 0");
    const double nd = static_cast<double>(n);
    unsigned k;
    do {
        currSeed = step(currSeed);
        double u = static_cast<double>(currSeed - 1u) * kRecip;
        k = static_cast<unsigned>(u * nd);
    } while (k == n);
    return k;
}

unsigned Lot::getrandbits(unsigned nbits)
{
    if (nbits > 32)
        throw XProbDist("Lot::getrandbits requires nbits <= 32, but " + std::to_string(nbits) + " were requested");
    currSeed = step(currSeed);
    double u = static_cast<double>(currSeed - 1u) * kRecip;
    if (u == 0.0)
        return 0;
    double v = std::floor(std::exp(std::log(u) + static_cast<double>(nbits) * std::log(2.0)));
    if (v >= 4294967296.0)
        v = 4294967295.0;
    return static_cast<unsigned>(v);
}

} // namespace velmora
