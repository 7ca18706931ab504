// The simulator's telemetry map: the head position of the driver, from the newest buffer.
#include <cstring>
#include <string>
#include <utility>

#include "layer/layer_state.h"
#include "layer/log.h"
#include "platform/mapped_region.h"
#include "sim/session_info.h"
#include "sim/telemetry.h"

namespace {

using namespace telemetry_layout;

MappedRegion mappedTelemetry() {
    return {layerState.telemetry.view, mappedSize};
}

// Exact, case-sensitive match up to the terminating zero.
bool hasName(const TelemetryVarHeader& header, const char* name) {
    // The terminating zero is part of the comparison, so a longer name with the same start does
    // not match: "IsOnTrack" compares 10 bytes, and "IsOnTrackCar" differs at the tenth. Names
    // that would not fit the 32-byte field are refused before memcmp runs.
    const size_t length = std::strlen(name) + 1;
    return length <= nameSize && std::memcmp(header.name, name, length) == 0;
}

// Offsets in a slot count from the start of a buffer, not of the map. The sum is made in 64 bits,
// so two large int32 values cannot overflow. Whether the slot was found is left to the caller.
bool readSlot(const MappedRegion& region, int64_t buffer, const TelemetryVarSlot& slot,
              float& value) {
    return region.read(buffer + slot.offset, value);
}

// The simulator publishes these as one-byte bools.
bool readFlag(const MappedRegion& region, int64_t buffer, const TelemetryVarSlot& slot,
              bool& value) {
    uint8_t byte = 0;
    // On failure `value` keeps what the caller put in it, which readCarPlace relies on for its
    // optional flags.
    if (!slot.found || !region.read(buffer + slot.offset, byte)) {
        return false;
    }
    value = byte != 0;
    return true;
}

// The buffer with the highest tick count; on a tie the earlier entry wins, and an entry with
// a negative tick count is never chosen.
bool newestBuffer(const MappedRegion& region, int32_t& bufferOffset) {
    int32_t buffers = 0;
    region.read(bufferCountOffset, buffers);
    // One check covers the whole entry table, so the reads in the loop need none of their own: 3
    // buffers take 48 bytes, from offset 48 up to 96.
    if (buffers <= 0 ||
        !region.contains(firstBufferEntry, int64_t(buffers) * int64_t(bufferEntrySize))) {
        return false;
    }
    // Starting at -1 lets a tick of 0 win. With ticks 7, 9, 9 the second entry is chosen, because
    // the third is not greater.
    int32_t bestTick = -1;
    bool chosen = false;
    for (int32_t i = 0; i < buffers; ++i) {
        const int64_t entry = int64_t(firstBufferEntry) + int64_t(i) * int64_t(bufferEntrySize);
        int32_t tick = 0;
        int32_t offset = 0;
        region.read(entry + int64_t(bufferTickInEntry), tick);
        region.read(entry + int64_t(bufferOffsetInEntry), offset);
        if (tick > bestTick) {
            bestTick = tick;
            bufferOffset = offset;
            chosen = true;
        }
    }
    return chosen;
}

// Ties a variable's published name to the reader member that holds its slot, so matching,
// resetting and reporting can all loop over one table.
struct NamedSlot {
    TelemetryVarSlot TelemetryReader::*slot;
    const char* name;
};

// The order matters: connectTelemetry takes entries 0 to 2 as the head position, and
// unpublishedPlaceVariables takes 3 to 5 as the required place flags. The last two are optional
// and are not reported as missing.
const NamedSlot namedSlots[] = {
    {&TelemetryReader::headPosX, "DriverHeadPosX"},
    {&TelemetryReader::headPosY, "DriverHeadPosY"},
    {&TelemetryReader::headPosZ, "DriverHeadPosZ"},
    {&TelemetryReader::isOnTrack, "IsOnTrack"},
    {&TelemetryReader::onPitRoad, "OnPitRoad"},
    {&TelemetryReader::inPitStall, "PlayerCarInPitStall"},
    {&TelemetryReader::isInGarage, "IsInGarage"},
    {&TelemetryReader::garageVisible, "IsGarageVisible"},
};

// The names among `slots` that the table lacks, ", " between them.
std::string missingOf(std::initializer_list<NamedSlot> slots) {
    std::string missing;
    for (const NamedSlot& named : slots) {
        if (!(layerState.telemetry.*named.slot).found) {
            missing += missing.empty() ? "" : ", ";
            missing += named.name;
        }
    }
    return missing;
}

} // namespace

// A failure partway leaves the handle, and perhaps the view, in the reader with `connected` false;
// the next connectTelemetry or disconnectTelemetry releases them.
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
    // The count comes from the map, so it is bounded before it sizes anything: at most 4096
    // records of 144 bytes, 589,824 in all.
    if (count < 1 || count > maxVariables) {
        return false;
    }
    region.read(variableTableOffset, tableOffset);
    const int64_t tableBytes = int64_t(count) * int64_t(sizeof(TelemetryVarHeader));
    // The count alone does not place the table inside the map; the copy below depends on this
    // check of offset and length together.
    if (!region.contains(tableOffset, tableBytes)) {
        return false;
    }
    reader.varHeaders.resize(size_t(count));
    std::memcpy(reader.varHeaders.data(), region.base + tableOffset, size_t(tableBytes));

    // The whole table is walked, so a name listed twice ends with its last record.
    for (const TelemetryVarHeader& header : reader.varHeaders) {
        for (const NamedSlot& named : namedSlots) {
            if (hasName(header, named.name)) {
                (reader.*named.slot).offset = header.offset;
                (reader.*named.slot).found = true;
            }
        }
    }
    layerLog("SDK telemetria: " + decimal(count) + " vars.");
    // Without them no car pose can ever be computed in this session: the refused fixes that
    // follow say only that they failed, so the reason is told here, once.
    const std::string missing = missingOf({namedSlots[0], namedSlots[1], namedSlots[2]});
    // The connection still goes ahead, since the car's place and the session information do not
    // need the head position.
    if (!missing.empty()) {
        layerLog("AVISO: la telemetria del simulador no publica " + missing +
                 "; fijar un panel al auto necesita DriverHeadPosX, DriverHeadPosY y "
                 "DriverHeadPosZ.");
    }
    // Set last: the reading functions test this flag first, so they refuse until the slots are
    // filled.
    reader.connected = true;
    return true;
}

bool readHeadPosition(XrVector3f& headPos) {
    const TelemetryReader& reader = layerState.telemetry;
    if (!reader.connected) {
        return false;
    }
    const MappedRegion region = mappedTelemetry();
    int32_t buffer = 0;
    if (!newestBuffer(region, buffer) || !reader.headPosX.found || !reader.headPosY.found ||
        !reader.headPosZ.found) {
        return false;
    }
    // Read into locals first, so `headPos` is untouched unless all three values arrive.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (!readSlot(region, buffer, reader.headPosX, x) ||
        !readSlot(region, buffer, reader.headPosY, y) ||
        !readSlot(region, buffer, reader.headPosZ, z)) {
        return false;
    }
    // The simulator's (1, 2, 3) becomes (3, 2, -1).
    headPos = {z, y, -x};
    return true;
}

void disconnectTelemetry() {
    TelemetryReader& reader = layerState.telemetry;
    platform::releaseMapping(reader.view, reader.mappingHandle);
    reader.connected = false;
    reader.varHeaders.clear();
    // Without this reset, a name absent from the next map would stay marked as found, with an
    // offset from the old one.
    for (const NamedSlot& named : namedSlots) {
        reader.*named.slot = {};
    }
    reader.sessionInfoUpdate = 0;
    reader.sessionInfoRead = false;
}

CarPlace readCarPlace() {
    const TelemetryReader& reader = layerState.telemetry;
    if (!reader.connected) {
        return CarPlace::unavailable;
    }
    // Tested before any read, because readFlag also fails for a slot that was not found and the
    // answer would then be `unavailable`.
    if (!reader.isOnTrack.found || !reader.onPitRoad.found || !reader.inPitStall.found) {
        return CarPlace::unpublished;
    }
    const MappedRegion region = mappedTelemetry();
    int32_t buffer = 0;
    bool onTrack = false, onPitRoad = false, inStall = false;
    if (!newestBuffer(region, buffer) || !readFlag(region, buffer, reader.isOnTrack, onTrack) ||
        !readFlag(region, buffer, reader.onPitRoad, onPitRoad) ||
        !readFlag(region, buffer, reader.inPitStall, inStall)) {
        return CarPlace::unavailable;
    }
    // These two are optional: when one is missing or unreadable it stays false and does not stand
    // in the way of `driving`.
    bool inGarage = false, garageVisible = false;
    readFlag(region, buffer, reader.isInGarage, inGarage);
    readFlag(region, buffer, reader.garageVisible, garageVisible);
    // Each condition can rule out driving by itself: on track but also on pit road gives `pits`,
    // and so does being off track with every other flag false.
    return onTrack && !onPitRoad && !inStall && !inGarage && !garageVisible ? CarPlace::driving
                                                                            : CarPlace::pits;
}

// The same three slots whose absence makes readCarPlace answer `unpublished`.
std::string unpublishedPlaceVariables() {
    return missingOf({namedSlots[3], namedSlots[4], namedSlots[5]});
}

bool readSessionInfoUpdate(int32_t& counter) {
    return layerState.telemetry.connected &&
           mappedTelemetry().read(sessionInfoUpdateOffset, counter);
}

// `counter` is the value the caller got from readSessionInfoUpdate; comparing it with the map's
// counter after parsing shows whether the text changed in between.
bool readPlayerCarPath(int32_t counter, std::string& carPath) {
    const MappedRegion region = mappedTelemetry();
    int32_t length = 0, offset = 0, after = 0;
    if (!layerState.telemetry.connected || !region.read(sessionInfoLengthOffset, length) ||
        !region.read(sessionInfoOffsetOffset, offset) || !region.contains(offset, length)) {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(region.base + offset);
    // The text ends at its length or at the first zero byte, whichever comes first.
    const void* zero = std::memchr(text, 0, size_t(length));
    // With a length of 1000 and a zero at byte 400, only the first 400 bytes are parsed.
    const size_t size =
        zero != nullptr ? size_t(static_cast<const char*>(zero) - text) : size_t(length);
    // Assigned before the counter is compared, so `carPath` is meaningful only when the function
    // returns true.
    carPath = playerCarPath(std::string_view(text, size));
    // Rewritten while it was read: the next frame reads it again.
    return region.read(sessionInfoUpdateOffset, after) && after == counter;
}
