/*
 * Accumulates processor time from std::clock; calendar time is only recorded alongside it.
 * Readings of a running watch go through update(), which adds the ticks since refTicks to elapsed,
 * while a stopped watch returns its frozen total. start() discards earlier time instead of
 * resuming.
 */
#include "probdist/StopWatch.hpp"

#include <ctime>

namespace velmora {

StopWatch::StopWatch()
    : ticksPerSecond(static_cast<double>(CLOCKS_PER_SEC)), elapsed(0.0), startTime(0), lastTime(0), splitMark(0.0),
      refTicks(0), lastTicks(0), running(false)
{
}

std::int64_t StopWatch::clockTicks() { return static_cast<std::int64_t>(std::clock()); }

std::int64_t StopWatch::calendarTime() { return static_cast<std::int64_t>(std::time(nullptr)); }

void StopWatch::start()
{
    startTime = lastTime = calendarTime();
    refTicks = lastTicks = clockTicks();
    elapsed = 0.0;
    splitMark = 0.0;
    running = true;
}

void StopWatch::stop()
{
    if (running) {
        update();
    } else {
        // A stopped watch still takes new stamps, but elapsed stays as it was.
        lastTime = calendarTime();
        lastTicks = clockTicks();
    }
    running = false;
}

void StopWatch::reset()
{
    running = false;
    elapsed = 0.0;
    splitMark = 0.0;
    startTime = lastTime = 0;
    refTicks = lastTicks = 0;
}

void StopWatch::normalize()
{
    if (running)
        update();
}

double StopWatch::elapsedSeconds()
{
    if (running)
        update();
    return elapsed;
}

double StopWatch::split()
{
    if (running)
        update();
    double s = elapsed - splitMark;
    splitMark = elapsed;
    return s;
}

void StopWatch::update()
{
    lastTicks = clockTicks();
    elapsed += static_cast<double>(lastTicks - refTicks) / ticksPerSecond;
    lastTime = calendarTime();
    // Moving the reference forward keeps the next reading from counting the same ticks twice.
    refTicks = lastTicks;
}

} // namespace velmora
