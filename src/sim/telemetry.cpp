// The simulator's telemetry map: the head position of the driver, from the newest buffer.
#include <cstring>
#include <string>
#include <utility>

#include "layer/layer_state.h"
#include "layer/log.h"
#include "platform/mapped_region.h"
#include "sim/telemetry.h"

namespace {

using namespace telemetry_layout;

MappedRegion mappedTelemetry() {
    return {layerState.telemetry.view, mappedSize};
}

// Exact, case-sensitive match up to the terminating zero.
bool hasName(const TelemetryVarHeader& header, const char* name) {
    const size_t length = std::strlen(name) + 1;
    return length <= nameSize && std::memcmp(header.name, name, length) == 0;
}

bool readSlot(const MappedRegion& region, int64_t buffer, const TelemetryVarSlot& slot,
              float& value) {
    return region.read(buffer + slot.offset, value);
}

} // namespace

bool connectTelemetry() {
    TelemetryReader& reader = layerState.telemetry;
    disconnectTelemetry(); // what an earlier failed attempt kept
    reader.mappingHandle = platform::openFileMapping(regionName, platform::MapAccess::read);
    if (reader.mappingHandle == nullptr) {
        return false;
    }
    reader.view = static_cast<const uint8_t*>(
        platform::mapView(reader.mappingHandle, platform::MapAccess::read, mappedSize));
    if (reader.view == nullptr) {
        return false;
    }
    const MappedRegion region = mappedTelemetry();
    int32_t count = 0;
    int32_t tableOffset = 0;
    region.read(variableCountOffset, count);
    if (count < 1 || count > maxVariables) {
        return false;
    }
    region.read(variableTableOffset, tableOffset);
    const int64_t tableBytes = int64_t(count) * int64_t(sizeof(TelemetryVarHeader));
    if (!region.contains(tableOffset, tableBytes)) {
        return false;
    }
    reader.varHeaders.resize(size_t(count));
    std::memcpy(reader.varHeaders.data(), region.base + tableOffset, size_t(tableBytes));

    // The whole table is walked, so a name listed twice ends with its last record.
    for (const TelemetryVarHeader& header : reader.varHeaders) {
        TelemetryVarSlot* slot = hasName(header, "DriverHeadPosX")   ? &reader.headPosX
                                 : hasName(header, "DriverHeadPosY") ? &reader.headPosY
                                 : hasName(header, "DriverHeadPosZ") ? &reader.headPosZ
                                                                     : nullptr;
        if (slot != nullptr) {
            slot->offset = header.offset;
            slot->found = true;
        }
    }
    layerLog("SDK telemetria: " + decimal(count) + " vars.");
    // Without them no car pose can ever be computed in this session: the refused fixes that
    // follow say only that they failed, so the reason is told here, once.
    std::string missing;
    for (const auto& [slot, name] : {std::pair{&reader.headPosX, "DriverHeadPosX"},
                                     {&reader.headPosY, "DriverHeadPosY"},
                                     {&reader.headPosZ, "DriverHeadPosZ"}}) {
        if (!slot->found) {
            missing += missing.empty() ? "" : ", ";
            missing += name;
        }
    }
    if (!missing.empty()) {
        layerLog("AVISO: la telemetria del simulador no publica " + missing +
                 "; fijar un panel al auto necesita DriverHeadPosX, DriverHeadPosY y "
                 "DriverHeadPosZ.");
    }
    reader.connected = true;
    return true;
}

bool readHeadPosition(XrVector3f& headPos) {
    const TelemetryReader& reader = layerState.telemetry;
    if (!reader.connected) {
        return false;
    }
    const MappedRegion region = mappedTelemetry();
    int32_t buffers = 0;
    region.read(bufferCountOffset, buffers);
    if (buffers <= 0 ||
        !region.contains(firstBufferEntry, int64_t(buffers) * int64_t(bufferEntrySize))) {
        return false;
    }
    // The newest buffer has the highest tick count; on a tie the earlier entry wins.
    int32_t bestTick = -1;
    int32_t bestOffset = 0;
    bool chosen = false;
    for (int32_t i = 0; i < buffers; ++i) {
        const int64_t entry = int64_t(firstBufferEntry) + int64_t(i) * int64_t(bufferEntrySize);
        int32_t tick = 0;
        int32_t offset = 0;
        region.read(entry + int64_t(bufferTickInEntry), tick);
        region.read(entry + int64_t(bufferOffsetInEntry), offset);
        if (tick > bestTick) {
            bestTick = tick;
            bestOffset = offset;
            chosen = true;
        }
    }
    if (!chosen || !reader.headPosX.found || !reader.headPosY.found || !reader.headPosZ.found) {
        return false;
    }
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (!readSlot(region, bestOffset, reader.headPosX, x) ||
        !readSlot(region, bestOffset, reader.headPosY, y) ||
        !readSlot(region, bestOffset, reader.headPosZ, z)) {
        return false;
    }
    headPos = {z, y, -x};
    return true;
}

void disconnectTelemetry() {
    TelemetryReader& reader = layerState.telemetry;
    platform::releaseMapping(reader.view, reader.mappingHandle);
    reader.connected = false;
    reader.varHeaders.clear();
    reader.headPosX = {};
    reader.headPosY = {};
    reader.headPosZ = {};
}
