// A telemetry recording of the simulator (an .ibt disk file) played as its live map. The file
// starts with what the live map holds at its start: the header, the variable table and the
// session information; one sample of the variables follows for every tick. Playing sample n
// writes that start as it is, and buffer 0 as the live map has it: the sample's bytes at the
// buffer's offset, then its tick count, the file's own plus n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/telemetry_layout.h"

struct TelemetryRecording {
    std::vector<uint8_t> file;
    int32_t firstTick = 0;
    size_t sampleOffset = 0; // where the samples start, and buffer 0 of the live map
    size_t sampleSize = 0;
    uint32_t samples = 0;

    // False when the file is missing or does not hold what its header says; `region` is the
    // size of the map it will be played into.
    bool load(const std::string& path, size_t region) {
        file.clear();
        if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
            uint8_t chunk[65536];
            for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
                file.insert(file.end(), chunk, chunk + got);
            }
            std::fclose(in);
        }
        if (file.size() < 144) {
            return false;
        }
        const int32_t buffers = field(32), length = field(36), offset = field(52);
        const int32_t records = field(140); // the disk file's own sub-header: its sample count
        firstTick = field(48);
        if (buffers != 1 || length <= 0 || offset < 144 || records <= 0 ||
            size_t(offset) + size_t(length) > region ||
            size_t(offset) + size_t(length) * size_t(records) > file.size()) {
            return false;
        }
        sampleOffset = size_t(offset);
        sampleSize = size_t(length);
        samples = uint32_t(records);
        return true;
    }

    // What the live map holds before its buffers: header, variable table, session information.
    void writeStart(uint8_t* region) const { std::memcpy(region, file.data(), sampleOffset); }

    // Sample n, the recording played over again once it ends.
    void writeSample(uint8_t* region, uint32_t n) const {
        const uint8_t* sample = file.data() + sampleOffset + size_t(n % samples) * sampleSize;
        std::memcpy(region + sampleOffset, sample, sampleSize);
        const int32_t tick = firstTick + int32_t(n);
        // Last, so that a reader sees a whole sample.
        std::memcpy(region + telemetry_layout::firstBufferEntry +
                        telemetry_layout::bufferTickInEntry,
                    &tick, sizeof tick);
    }

private:
    int32_t field(size_t at) const {
        int32_t value = 0;
        std::memcpy(&value, file.data() + at, sizeof value);
        return value;
    }
};
