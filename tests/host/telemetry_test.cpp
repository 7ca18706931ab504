// The simulator's telemetry: the head position from the newest buffer, and no read outside
// the mapped bytes whatever the region claims. Every region here is exactly 0x123000 bytes.
#include "host/harness.h"
#include "sim/telemetry.h"
#include "support/regions.h"

// The tests fill a simulated telemetry region, connect to it and ask for the head position, which
// comes back in the layer's axes. Connecting checks the variable count and the table and looks the
// names up; reading then picks a buffer and checks that the values lie inside the map. That split
// decides where bad data is caught: a bad table stops the connection, while a bad buffer or value
// offset lets it through and makes the read fail. A read needs a successful connection first, and
// disconnecting clears what was looked up.
class Telemetry : public LayerHarness {
protected:
    void TearDown() override {
        // Some tests have already disconnected by now, so a second call in a row has to be
        // harmless.
        disconnectTelemetry();
        LayerHarness::TearDown();
    }
    bool read(XrVector3f& head) { return readHeadPosition(head); }
    TelemetryRegion region;
};

TEST_F(Telemetry, deliversTheHeadInTheLayersAxes) {
    region.standard();
    // The simulator's X of 0.5 becomes z = -0.5, its Y of 0.6 stays y, and its Z of -0.1 becomes
    // x.
    region.head(0.5f, 0.6f, -0.1f);
    ASSERT_TRUE(connectTelemetry());
    EXPECT_EQ(log(), lines({"SDK telemetria: 3 vars."}));
    XrVector3f head{};
    ASSERT_TRUE(read(head));
    EXPECT_EQ(head.x, -0.1f);
    EXPECT_EQ(head.y, 0.6f);
    EXPECT_EQ(head.z, -0.5f);
}

struct TickCase {
    std::vector<int32_t> ticks;
    int chosen; // -1: none
};

TEST_F(Telemetry, theBufferWithTheHighestTickWinsAndTheEarlierOnATie) {
    // Of ticks 7, 9, 9 the buffer at index 1 wins, as the earlier of the two highest. Tick 0 is
    // valid and negative ticks are not, so -1, 0 picks index 1 and -5, -1 picks none.
    for (const TickCase& c : {TickCase{{7, 9, 9}, 1}, {{-1, 0}, 1}, {{-5, -1}, -1}, {{3}, 0}}) {
        region.standard();
        region.counts(3, TelemetryRegion::table, int32_t(c.ticks.size()));
        for (size_t i = 0; i < c.ticks.size(); ++i) {
            const int32_t at = TelemetryRegion::data + int32_t(i) * 0x100;
            region.buffer(int(i), c.ticks[i], at);
            // Each buffer holds its own index as the head's Z, which the read returns as x, so
            // head.x tells which buffer was chosen.
            region.head(0, 0, float(i), at);
        }
        ASSERT_TRUE(connectTelemetry());
        // No buffer holds -9, so finding it afterwards proves that a failed read left the output
        // alone.
        XrVector3f head{-9, -9, -9};
        EXPECT_EQ(read(head), c.chosen >= 0);
        EXPECT_EQ(head.x, c.chosen >= 0 ? float(c.chosen) : -9.0f) << "head is not written";
    }
}

TEST_F(Telemetry, aNameListedTwiceEndsWithItsLastRecordAndCaseMatters) {
    region.standard();
    region.counts(5, TelemetryRegion::table, 1);
    // Standard's records fill indices 0 to 2, so this one comes later under the same name. Its
    // offset 32 leads to the 7 put below and not to the X of 1.
    region.variable(TelemetryRegion::table, 3, "DriverHeadPosX", 32);
    region.variable(TelemetryRegion::table, 4, "driverheadposy", 36);
    region.head(1, 2, 3);
    region.put(TelemetryRegion::data + 32, 7.0f);
    region.put(TelemetryRegion::data + 36, 8.0f);
    ASSERT_TRUE(connectTelemetry());
    XrVector3f head{};
    ASSERT_TRUE(read(head));
    EXPECT_EQ(head.z, -7.0f) << "the later DriverHeadPosX record";
    EXPECT_EQ(head.y, 2.0f) << "driverheadposy is another variable";
}

TEST_F(Telemetry, theVariableCountMustLieBetweenOneAnd4096) {
    // 4096 comes first and nothing disconnects between rounds, so each count after it must also
    // end a connection that was already made.
    for (const int32_t count : {4096, 0, 4097, -1}) {
        region.standard();
        region.counts(count, TelemetryRegion::table, 1);
        EXPECT_EQ(connectTelemetry(), count == 4096) << count;
        EXPECT_EQ(layerState.telemetry.connected, count == 4096);
    }
    // The three refused counts add no line of their own.
    EXPECT_EQ(log(), lines({"SDK telemetria: 4096 vars."}));
}

TEST_F(Telemetry, aMissingVariableStillConnectsButNeverDeliversAHead) {
    // The table is built by hand instead of with standard(), so that the Z variable is absent
    // altogether.
    region.counts(2, TelemetryRegion::table, 1);
    region.variable(TelemetryRegion::table, 0, "DriverHeadPosX", 0);
    region.variable(TelemetryRegion::table, 1, "DriverHeadPosY", 4);
    region.buffer(0, 1, TelemetryRegion::data);
    ASSERT_TRUE(connectTelemetry());
    EXPECT_EQ(log(), lines({"SDK telemetria: 2 vars.",
                            "AVISO: la telemetria del simulador no publica DriverHeadPosZ; fijar "
                            "un panel al auto necesita DriverHeadPosX, DriverHeadPosY y "
                            "DriverHeadPosZ."}))
        << "the reason the car cannot be found, once";
    XrVector3f head{};
    EXPECT_FALSE(read(head));
}

TEST_F(Telemetry, withoutTheRegionOrWithOneTooSmallThereIsNoConnection) {
    region.remove();
    EXPECT_FALSE(connectTelemetry());
    // One byte short of the size the layer maps.
    TelemetryRegion small(telemetry_layout::mappedSize - 1);
    small.standard();
    EXPECT_FALSE(connectTelemetry());
    EXPECT_EQ(machine().mappings.size(), 1u) << "the handle stays until disconnect";
    disconnectTelemetry();
    EXPECT_TRUE(machine().mappings.empty());
    EXPECT_EQ(rawLog(), "");
}

struct HostileCase {
    const char* name;
    // Applied to a region that is already valid, so that each case has a single thing wrong with
    // it.
    std::function<void(TelemetryRegion&)> lie;
    bool connects;
};

class HostileTelemetry : public Telemetry, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTelemetry, neverReadsOutsideTheMapping) {
    region.standard();
    region.head(1, 2, 3);
    GetParam().lie(region);
    ASSERT_EQ(connectTelemetry(), GetParam().connects);
    XrVector3f head{};
    // Holds for both kinds of case, whether the connection was refused or only the read has to
    // fail.
    EXPECT_FALSE(read(head));
}

constexpr int32_t end = int32_t(telemetry_layout::mappedSize);

// The table that runs past the end has 4096 records of 144 bytes and starts 4095 records before
// it, so only the last one lies outside. The buffer at end - 8 starts inside the map, but the
// head's three floats need 12 bytes.
INSTANTIATE_TEST_SUITE_P(
    Lies, HostileTelemetry,
    ::testing::Values(
        HostileCase{"tableOffsetPastTheEnd", [](TelemetryRegion& r) { r.counts(3, end, 1); },
                    false},
        HostileCase{"tableRunningPastTheEnd",
                    [](TelemetryRegion& r) { r.counts(4096, end - 4095 * 144, 1); }, false},
        HostileCase{"negativeTableOffset", [](TelemetryRegion& r) { r.counts(3, -144, 1); }, false},
        HostileCase{"bufferOffsetPastTheEnd", [](TelemetryRegion& r) { r.buffer(0, 1, end - 8); },
                    true},
        HostileCase{"negativeBufferOffset", [](TelemetryRegion& r) { r.buffer(0, 1, -4); }, true},
        HostileCase{"valueOffsetPastTheEnd",
                    [](TelemetryRegion& r) {
                        // An offset of end is already past the map by itself, before the buffer's
                        // own offset is added.
                        r.variable(TelemetryRegion::table, 2, "DriverHeadPosZ", end);
                    },
                    true},
        HostileCase{"negativeValueOffset",
                    [](TelemetryRegion& r) {
                        // Added to the buffer's offset, TelemetryRegion::data, this gives -8,
                        // which is before the start of the map.
                        r.variable(TelemetryRegion::table, 1, "DriverHeadPosY",
                                   -TelemetryRegion::data - 8);
                    },
                    true},
        HostileCase{"bufferEntriesPastTheEnd",
                    [](TelemetryRegion& r) { r.counts(3, TelemetryRegion::table, 0x7FFFFFFF); },
                    true},
        HostileCase{"noBuffers", [](TelemetryRegion& r) { r.counts(3, TelemetryRegion::table, 0); },
                    true}),
    [](const ::testing::TestParamInfo<HostileCase>& param) { return param.param.name; });

TEST_F(Telemetry, disconnectForgetsTheLookups) {
    region.standard();
    ASSERT_TRUE(connectTelemetry());
    disconnectTelemetry();
    EXPECT_FALSE(layerState.telemetry.connected);
    EXPECT_TRUE(layerState.telemetry.varHeaders.empty());
    EXPECT_EQ(layerState.telemetry.headPosX.offset, -1);
    EXPECT_FALSE(layerState.telemetry.headPosZ.found);
    // The region is still there and valid, so the read fails only because the connection is gone.
    XrVector3f head{};
    EXPECT_FALSE(read(head));
}
