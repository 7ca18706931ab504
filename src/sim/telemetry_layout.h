// The few fields of the simulator's telemetry memory map that the layer reads. The layer and
// the test publisher both include this one declaration.
#pragma once

#include <cstddef>
#include <cstdint>

namespace telemetry_layout {

constexpr const wchar_t* regionName = L"Local\\IRSDKMemMapFileName";
constexpr size_t mappedSize = 0x123000;

// Offsets from the start of the region, little-endian int32 each.
constexpr size_t sessionInfoUpdateOffset = 12; // one more each time the simulator rewrites it
constexpr size_t sessionInfoLengthOffset = 16;
constexpr size_t sessionInfoOffsetOffset = 20;
constexpr size_t variableCountOffset = 24;
constexpr size_t variableTableOffset = 28;
constexpr size_t bufferCountOffset = 32;
constexpr size_t firstBufferEntry = 48;
constexpr size_t bufferEntrySize = 16;
constexpr size_t bufferTickInEntry = 0;
constexpr size_t bufferOffsetInEntry = 4;

constexpr int32_t maxVariables = 4096;
constexpr size_t nameSize = 32;

} // namespace telemetry_layout

// One record of the variable-header table. Only the value offset and the name are read.
struct TelemetryVarHeader {
    int32_t type;
    int32_t offset;
    int32_t count;
    int32_t countAsTime;
    char name[telemetry_layout::nameSize];
    char description[64];
    char unit[32];
};

static_assert(sizeof(TelemetryVarHeader) == 144);
static_assert(offsetof(TelemetryVarHeader, offset) == 4);
static_assert(offsetof(TelemetryVarHeader, name) == 16);
