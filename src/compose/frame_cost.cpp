#include <algorithm>

#include "compose/frame_cost.h"
#include "layer/layer_state.h"
#include "layer/log.h"

namespace {

float microseconds(uint64_t stamps, double stampsPerSecond) {
    return float(double(stamps) * 1e6 / stampsPerSecond);
}

// The time-stamp counter's counts a second, over the frames counted: against the performance
// counter, whose rate the system gives.
double stampsPerSecond(const FrameCost& cost) {
    const uint64_t counter = platform::performanceCounter();
    const uint64_t stamp = platform::timestampCounter();
    const double frequency = double(platform::performanceFrequency());
    if (counter <= cost.firstCounter || stamp <= cost.firstStamp || frequency <= 0) {
        return frequency > 0 ? frequency : 1.0;
    }
    return double(stamp - cost.firstStamp) / double(counter - cost.firstCounter) * frequency;
}

} // namespace

void countFrameCost(uint64_t startStamp) {
    FrameCost& cost = layerState.frameCost;
    const uint64_t spent = platform::timestampCounter() - startStamp;
    if (cost.frames == 0) {
        cost.firstCounter = platform::performanceCounter();
        cost.firstStamp = platform::timestampCounter();
    }
    // The last samples, in a ring: enough for the percentiles of a heartbeat's frames.
    cost.samples[cost.frames % frameCostSamples] = uint32_t(std::min<uint64_t>(spent, UINT32_MAX));
    cost.longest = std::max(cost.longest, spent);
    cost.frames++;
}

void countPictureTaken() {
    layerState.frameCost.pictures++;
}

void logFrameCost(uint32_t leastFrames) {
    FrameCost& cost = layerState.frameCost;
    if (cost.frames >= leastFrames && cost.frames > 0) {
        // The samples are not needed after this: the order they are left in does not matter.
        uint32_t* const first = cost.samples;
        uint32_t* const last = first + std::min(cost.frames, frameCostSamples);
        const size_t count = size_t(last - first);
        uint32_t* const median = first + count / 2;
        std::nth_element(first, median, last);
        const uint64_t medianCounts = *median;
        uint32_t* const high = first + std::min(count - 1, (count * 99 + 99) / 100 - 1);
        std::nth_element(first, high, last);
        const double rate = stampsPerSecond(cost);
        layerLog("COSTE: " + decimal(cost.frames) + " frames, por frame mediana " +
                 sixDecimals(microseconds(medianCounts, rate)) + " us, p99 " +
                 sixDecimals(microseconds(*high, rate)) + " us, maximo " +
                 sixDecimals(microseconds(cost.longest, rate)) + " us; imagenes tomadas " +
                 decimal(cost.pictures) + ".");
    }
    cost.frames = 0;
    cost.longest = 0;
    cost.pictures = 0;
}
