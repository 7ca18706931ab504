#include <algorithm>

#include "compose/frame_cost.h"
#include "layer/layer_state.h"
#include "layer/log.h"

namespace {

float microseconds(uint64_t counts, uint64_t frequency) {
    return float(double(counts) * 1e6 / double(frequency != 0 ? frequency : 1));
}

} // namespace

void countFrameCost(uint64_t startCounter) {
    FrameCost& cost = layerState.frameCost;
    const uint64_t spent = platform::performanceCounter() - startCounter;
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
        const uint64_t frequency = platform::performanceFrequency();
        layerLog("COSTE: " + decimal(cost.frames) + " frames, por frame mediana " +
                 sixDecimals(microseconds(medianCounts, frequency)) + " us, p99 " +
                 sixDecimals(microseconds(*high, frequency)) + " us, maximo " +
                 sixDecimals(microseconds(cost.longest, frequency)) + " us; imagenes tomadas " +
                 decimal(cost.pictures) + ".");
    }
    cost.frames = 0;
    cost.longest = 0;
    cost.pictures = 0;
}
