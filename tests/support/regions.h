// Writers of the two kinds of shared memory, as the companion app and the simulator fill them.
// Each region is exactly as large as asked, so AddressSanitizer sees any read past its end.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "panels/frame_source_layout.h"
#include "platform/host/host_platform.h"
#include "sim/telemetry_layout.h"

class RegionWriter {
public:
    RegionWriter(const std::wstring& regionName, size_t size)
        : name(regionName), bytes(platform::host::createRegion(regionName, size)) {}
    // Publishes bytes the caller already has under the name, as a writer reopening its region.
    RegionWriter(const std::wstring& regionName, std::shared_ptr<platform::host::Bytes> existing)
        : name(regionName), bytes(std::move(existing)) {
        platform::host::world().regions[name] = bytes;
    }

    template <class Value>
    void put(size_t offset, const Value& value) {
        if (offset + sizeof(Value) > bytes->size()) {
            throw std::out_of_range("write past the test region");
        }
        std::memcpy(bytes->data() + offset, &value, sizeof(Value));
    }
    void remove() { platform::host::removeRegion(name); }
    size_t size() const { return bytes->size(); }

    std::wstring name;
    std::shared_ptr<platform::host::Bytes> bytes; // the writer's own view
};

class TelemetryRegion : public RegionWriter {
public:
    explicit TelemetryRegion(size_t size = telemetry_layout::mappedSize)
        : RegionWriter(telemetry_layout::regionName, size) {}
    explicit TelemetryRegion(std::shared_ptr<platform::host::Bytes> existing)
        : RegionWriter(telemetry_layout::regionName, std::move(existing)) {}

    void counts(int32_t variables, int32_t tableOffset, int32_t buffers) {
        put(telemetry_layout::variableCountOffset, variables);
        put(telemetry_layout::variableTableOffset, tableOffset);
        put(telemetry_layout::bufferCountOffset, buffers);
    }
    void variable(int32_t tableOffset, int index, const char* variableName, int32_t valueOffset) {
        TelemetryVarHeader header{};
        header.offset = valueOffset;
        std::memcpy(header.name, variableName,
                    std::min(std::strlen(variableName) + 1, sizeof header.name));
        put(size_t(tableOffset) + size_t(index) * sizeof header, header);
    }
    void buffer(int index, int32_t tick, int32_t offset) {
        const size_t entry = telemetry_layout::firstBufferEntry + size_t(index) * 16;
        put(entry, tick);
        put(entry + 4, offset);
    }

    // The usual layout: the three head variables at 0, 4 and 8 of one buffer at 0x10000.
    static constexpr int32_t table = 0x1000;
    static constexpr int32_t data = 0x10000;
    void standard() {
        counts(3, table, 1);
        variable(table, 0, "DriverHeadPosX", 0);
        variable(table, 1, "DriverHeadPosY", 4);
        variable(table, 2, "DriverHeadPosZ", 8);
        buffer(0, 1, data);
    }
    // The usual layout and the car's place, as the simulator publishes it: one-byte bools
    // IsOnTrack, OnPitRoad and PlayerCarInPitStall at 12, 13 and 14 of the buffer, and
    // IsInGarage and IsGarageVisible at 15 and 16 when asked.
    void withPlace(bool garage = false) {
        standard();
        put(telemetry_layout::variableCountOffset, int32_t(garage ? 8 : 6));
        variable(table, 3, "IsOnTrack", 12);
        variable(table, 4, "OnPitRoad", 13);
        variable(table, 5, "PlayerCarInPitStall", 14);
        if (garage) {
            variable(table, 6, "IsInGarage", 15);
            variable(table, 7, "IsGarageVisible", 16);
        }
    }
    void place(bool onTrack, bool onPitRoad, bool inStall, bool inGarage = false,
               bool garageVisible = false) {
        for (const auto& [at, flag] : {std::pair{12, onTrack},
                                       {13, onPitRoad},
                                       {14, inStall},
                                       {15, inGarage},
                                       {16, garageVisible}}) {
            put(size_t(data + at), uint8_t(flag));
        }
    }
    // The session information's text where the simulator keeps it, and its update counter;
    // written counter last, as the simulator does.
    static constexpr int32_t sessionInfoAt = 0x20000;
    void sessionInfo(const std::string& text, int32_t update, int32_t at = sessionInfoAt) {
        if (size_t(at) + text.size() > bytes->size()) {
            throw std::out_of_range("session information past the test region");
        }
        std::memcpy(bytes->data() + at, text.data(), text.size());
        put(telemetry_layout::sessionInfoLengthOffset, int32_t(text.size()));
        put(telemetry_layout::sessionInfoOffsetOffset, at);
        put(telemetry_layout::sessionInfoUpdateOffset, update);
    }
    // The simulator's own values, in its axes.
    void head(float x, float y, float z, int32_t at = data) {
        put(size_t(at), x);
        put(size_t(at) + 4, y);
        put(size_t(at) + 8, z);
    }
};

class FrameSourceRegion : public RegionWriter {
public:
    explicit FrameSourceRegion(const wchar_t* regionName, size_t size = frame_source::regionSize)
        : RegionWriter(regionName, size) {}
    FrameSourceRegion(const wchar_t* regionName, std::shared_ptr<platform::host::Bytes> existing)
        : RegionWriter(regionName, std::move(existing)) {}

    void header(uint32_t width, uint32_t height, uint32_t sequence = 1, uint32_t active = 1,
                uint32_t recenter = 0xFFFFFFFF, uint32_t magic = frame_source::magic) {
        put(0, PanelFrameHeader{magic, 0, active, sequence, width, height, recenter});
    }
    void set(size_t offset, uint32_t value) { put(offset, value); }
    // A picture whose every pixel tells where it is: B = x, G = y, R = seed, A = 7.
    void picture(uint32_t width, uint32_t height, uint8_t seed = 1) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t pixel[4] = {uint8_t(x), uint8_t(y), seed, 7};
                put(frame_source::pictureOffset + (size_t(y) * width + x) * 4, pixel);
            }
        }
    }
    // publishes header and picture in one go
    void publish(uint32_t width, uint32_t height, uint32_t sequence = 1, uint8_t seed = 1) {
        picture(width, height, seed);
        header(width, height, sequence);
    }
};

// The bytes a picture() pixel should have once taken into a panel: alpha forced to 255.
inline bool isPicturePixel(const uint8_t* pixel, uint32_t x, uint32_t y, uint8_t seed) {
    return pixel[0] == uint8_t(x) && pixel[1] == uint8_t(y) && pixel[2] == seed && pixel[3] == 255;
}
