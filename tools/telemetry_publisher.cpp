// Stands in for the simulator's telemetry: publishes the driver's head position in the car,
// moving slowly, in the layout the layer reads, so car anchoring can be tried without iRacing.
// With --replay it plays a recording of the simulator (an .ibt file) as its live map instead,
// sample by sample at the recording's 60 Hz, from sample N with --from.
//
//   tidewright_telemetry_publisher [--seconds S] [--still X,Y,Z] [--car PATH]
//   tidewright_telemetry_publisher [--seconds S] --replay FILE [--from N]
//
// --car names the player's car in the session information, as the simulator's CarPath does.
// Like the simulator, it says so when it stops: no data buffer is left. A region the layer still
// holds from an earlier run is taken over, its old buffers forgotten first.
#include <algorithm>
#include <cmath>

#include "sim/telemetry_layout.h"
#include "tools/publisher_common.h"
#include "tools/telemetry_recording.h"

namespace {

int replay(OwnedRegion& region, const char* path, const Options& options) {
    TelemetryRecording recording;
    if (!recording.load(path, telemetry_layout::mappedSize)) {
        std::fprintf(stderr, "%s is not a telemetry recording that fits the map\n", path);
        return 1;
    }
    recording.writeStart(region.bytes);
    std::printf("publishing telemetry: %u samples of %s\n", recording.samples, path);
    std::fflush(stdout);
    RunClock clock(options.number("--seconds", 0));
    const auto from = uint32_t(std::max(0.0, options.number("--from", 0)));
    for (uint32_t sample = 0; clock.running(); ++sample) {
        recording.writeSample(region.bytes, from + sample);
        while (clock.running() && clock.elapsed() < (sample + 1) / 60.0) {
            Sleep(1);
        }
    }
    region.put(telemetry_layout::bufferCountOffset, int32_t(0));
    return 0;
}

// The session information of a session with one driver, the player, in PATH's car. Its update
// counter moves on from what the region held, so a layer that holds the region from an earlier
// run sees the car change, as it does when the simulator rewrites the text.
void publishCar(OwnedRegion& region, const char* path) {
    using namespace telemetry_layout;
    const std::string text = std::string("DriverInfo:\n DriverCarIdx: 0\n Drivers:\n - CarIdx: 0\n"
                                         "   CarPath: ") +
                             path + "\n";
    const int32_t at = 0x10000; // clear of the table and the buffers
    int32_t update = 0;
    std::memcpy(&update, region.bytes + sessionInfoUpdateOffset, sizeof update);
    std::memcpy(region.bytes + at, text.data(), text.size());
    region.put(sessionInfoLengthOffset, int32_t(text.size()));
    region.put(sessionInfoOffsetOffset, at);
    region.put(sessionInfoUpdateOffset, update + 1); // last: a reader sees the whole text
}

} // namespace

int main(int argc, char** argv) {
    using namespace telemetry_layout;
    const Options options{argc, argv};
    OwnedRegion region;
    if (!region.create(regionName, mappedSize)) {
        std::fprintf(stderr, "could not create the telemetry region (error %lu)\n", GetLastError());
        return 1;
    }
    if (const char* recording = options.value("--replay")) {
        return replay(region, recording, options);
    }
    float still[3] = {0, 0, 0};
    const char* stillText = options.value("--still");
    const bool moving = stillText == nullptr ||
                        std::sscanf(stillText, "%f,%f,%f", &still[0], &still[1], &still[2]) != 3;

    // Three variables in a table at 0x1000, and three rotating buffers, as the simulator keeps.
    const int32_t table = 0x1000;
    const int32_t buffers = 3;
    const int32_t bufferSize = 0x100;
    const int32_t firstBuffer = 0x8000;
    const char* names[3] = {"DriverHeadPosX", "DriverHeadPosY", "DriverHeadPosZ"};
    for (int32_t i = 0; i < 3; ++i) {
        TelemetryVarHeader header{};
        header.type = 4; // a float, as the simulator says; the layer does not look
        header.offset = i * 4;
        header.count = 1;
        std::memcpy(header.name, names[i], std::strlen(names[i]) + 1);
        region.put(size_t(table) + size_t(i) * sizeof header, header);
    }
    region.put(bufferCountOffset, int32_t(0));
    for (int32_t slot = 0; slot < buffers; ++slot) {
        region.put(firstBufferEntry + size_t(slot) * bufferEntrySize + bufferTickInEntry,
                   int32_t(-1));
    }
    region.put(variableCountOffset, int32_t(3));
    region.put(variableTableOffset, table);
    region.put(bufferCountOffset, buffers);
    const char* car = options.value("--car");
    if (car != nullptr) {
        publishCar(region, car);
    }
    std::printf("publishing telemetry: DriverHeadPos%s%s%s\n", moving ? " moving" : " still",
                car != nullptr ? ", the player's car " : "", car != nullptr ? car : "");
    std::fflush(stdout);

    RunClock clock(options.number("--seconds", 0));
    int32_t tick = 0;
    while (clock.running()) {
        const double t = clock.elapsed();
        const float head[3] = {
            moving ? float(-0.60 + 0.02 * std::sin(t * 0.5)) : still[0],  // back from the wheel
            moving ? float(0.65 + 0.01 * std::sin(t * 0.3)) : still[1],   // up from the floor
            moving ? float(0.30 + 0.015 * std::sin(t * 0.4)) : still[2]}; // right of centre
        const int32_t slot = tick % buffers;
        const int32_t at = firstBuffer + slot * bufferSize;
        for (int i = 0; i < 3; ++i) {
            region.put(size_t(at) + size_t(i) * 4, head[i]);
        }
        const size_t entry = firstBufferEntry + size_t(slot) * bufferEntrySize;
        region.put(entry + bufferOffsetInEntry, at);
        region.put(entry + bufferTickInEntry, tick); // last, so a reader sees a whole buffer
        ++tick;
        Sleep(16);
    }
    region.put(bufferCountOffset, int32_t(0));
    return 0;
}
