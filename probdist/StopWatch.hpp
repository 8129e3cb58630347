#ifndef VELMORA_PROBDIST_STOPWATCH_HPP
#define VELMORA_PROBDIST_STOPWATCH_HPP

#include <boost/shared_ptr.hpp>
#include <cstdint>

namespace velmora {

// Elapsed processor time in seconds. Every call on a running watch folds the
// interval since the previous reading into the elapsed total.
class StopWatch {
public:
    StopWatch();

    void start();
    void stop();
    void reset();
    void normalize();
    double elapsedSeconds();
    double split();
    std::int64_t stopTicks() const { return lastTicks; }

private:
    void update();
    static std::int64_t clockTicks();
    static std::int64_t calendarTime();

    double ticksPerSecond; // the processor clock's own rate (CLOCKS_PER_SEC), not an assumed 1000
    double elapsed;
    std::int64_t startTime;
    std::int64_t lastTime;
    double splitMark; // keeps fractions, so that successive splits add up to the elapsed time
    std::int64_t refTicks;
    std::int64_t lastTicks;
    bool running;
};

typedef boost::shared_ptr<StopWatch> StopWatchShPtr;

} // namespace velmora

#endif
