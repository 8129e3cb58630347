#ifndef VELMORA_PROBDIST_LOT_HPP
#define VELMORA_PROBDIST_LOT_HPP

#include <cstdint>

namespace velmora {

// Multiplicative congruential generator, modulus 2^31 - 1, multiplier 397204094.
// The step is exact integer arithmetic, so a seed gives the same stream everywhere.
class Lot {
public:
    Lot();
    explicit Lot(unsigned seed);

    unsigned getSeed() const { return currSeed; }
    unsigned getInitSeed() const { return initSeed; }
    void setSeed(unsigned s);

    double uniform();
    unsigned sampleUInt(unsigned n);
    unsigned getrandbits(unsigned nbits);

private:
    static unsigned clockSeed();
    static unsigned usableSeed(unsigned s);
    static std::uint32_t step(std::uint32_t s)
    {
        std::uint64_t p = static_cast<std::uint64_t>(s) * 397204094u;
        std::uint32_t t = static_cast<std::uint32_t>(p >> 31) + static_cast<std::uint32_t>(p & 0x7FFFFFFFu);
        if (t & 0x80000000u)
            t -= 0x7FFFFFFFu;
        return t;
    }

    unsigned initSeed;
    unsigned currSeed;
};

} // namespace velmora

#endif
