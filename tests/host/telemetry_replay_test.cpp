// A real recording of the simulator (tests/../shared/third_party), played as its live map: the
// layer reads the region as the simulator lays it out, finds no head position in it, and says
// so once; a fix to the car is refused and nothing is saved.
#include <cstring>

#include "host/harness.h"
#include "sim/telemetry.h"
#include "support/regions.h"
#include "tools/telemetry_recording.h"

namespace {

const char* const refusedFix = "FIX[0]: no se pudo calcular pose del auto.";
const char* const noHead =
    "AVISO: la telemetria del simulador no publica DriverHeadPosX, DriverHeadPosY, "
    "DriverHeadPosZ; fijar un panel al auto necesita DriverHeadPosX, DriverHeadPosY y "
    "DriverHeadPosZ.";

} // namespace

class RecordedTelemetry : public LayerHarness {
protected:
    void SetUp() override {
        if (!recording.load(TW_TELEMETRY_RECORDING, telemetry_layout::mappedSize)) {
            GTEST_SKIP() << "no telemetry recording at " << TW_TELEMETRY_RECORDING;
        }
        recording.writeStart(region.bytes->data());
        play(0);
    }
    void play(uint32_t sample) { recording.writeSample(region.bytes->data(), sample); }
    TelemetryRecording recording;
    TelemetryRegion region; // exactly the mapped size: AddressSanitizer sees a read past it
};

TEST_F(RecordedTelemetry, connectsToAll285VariablesAndSaysOnceThatTheHeadIsNotAmongThem) {
    EXPECT_EQ(recording.samples, 2683u);
    start();
    EXPECT_TRUE(layerState.telemetry.connected);
    const std::vector<std::string> log = this->log();
    const auto connected = std::find(log.begin(), log.end(), "SDK telemetria: 285 vars.");
    ASSERT_NE(connected, log.end());
    ASSERT_NE(connected + 1, log.end());
    EXPECT_EQ(*(connected + 1), noHead);
    EXPECT_FALSE(layerState.telemetry.headPosX.found);
    EXPECT_FALSE(layerState.telemetry.headPosY.found);
    EXPECT_FALSE(layerState.telemetry.headPosZ.found);
    EXPECT_EQ(std::count(log.begin(), log.end(), noHead), 1);
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    ASSERT_EQ(createSession(), XR_SUCCESS);
    const std::vector<std::string> later = this->log();
    EXPECT_EQ(std::count(later.begin(), later.end(), noHead), 2) << "once in each session";
}

TEST_F(RecordedTelemetry, everySampleIsReadInsideTheMapAndNoneGivesAHead) {
    start();
    std::lock_guard<LayerLock> guard(layerState.lock);
    for (uint32_t sample = 0; sample < recording.samples + 10; ++sample) {
        play(sample);
        XrVector3f head{};
        ASSERT_FALSE(readHeadPosition(head)) << "sample " << sample;
    }
}

TEST_F(RecordedTelemetry, aFixToTheCarIsRefusedWithItsLineAndNothingIsSaved) {
    writeConfig(panelMain, "mode=world\r\npx=0.1\r\n");
    start();
    frame();
    moveCursor(100, 100);
    shortcut('D');
    const std::string saved = configFile(panelMain);
    const size_t mark = logMark();
    for (int click = 0; click < 2; ++click) {
        play(uint32_t(click + 1)); // the simulator goes on meanwhile
        press({vk::leftButton});
        frame();
        release({vk::leftButton});
        frame();
    }
    EXPECT_EQ(eventsSince(mark), lines({refusedFix}));
    EXPECT_EQ(panel(panelMain).anchorMode, AnchorMode::world);
    EXPECT_EQ(configFile(panelMain), saved);
    EXPECT_FALSE(configExists(panelMain, "mercedesamggt4")) << "nor in the car's own file";
}

// The player's car as the recording's session information names it: DriverCarIdx 4, and the
// Drivers entry with CarIdx 4, after the pace car's.
TEST_F(RecordedTelemetry, thePanelsTakeThePlacementOfTheRecordedCar) {
    writeConfig(panelMain, "px=0.1\r\n");
    writeConfig(panelInputs, "px=0.2\r\n", "mercedesamggt4");
    start();
    frames(2);
    const std::vector<std::string> log = this->log();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "COCHE: mercedesamggt4 (paneles en cars\\mercedesamggt4)"),
              1);
    EXPECT_FLOAT_EQ(lastQuad(panelMain)->pose.position.x, 0.1f) << "the general file's";
    EXPECT_FLOAT_EQ(lastQuad(panelInputs)->pose.position.x, 0.2f) << "the car's own";
    for (uint32_t sample = 0; sample < recording.samples; sample += 97) {
        play(sample);
        frame();
    }
    EXPECT_EQ(lastLine("COCHE"), "COCHE: mercedesamggt4 (paneles en cars\\mercedesamggt4)")
        << "its update counter stays 0 throughout";
}

// Sampled from the recording: sample 0 in the stall off pit road, 1 to 95 in the stall on pit
// road, 96 to 442 on pit road, 443 to 2405 on track, 2406 to the end in the stall again.
// IsOnTrack is true throughout; IsInGarage and IsGarageVisible are not in it.
TEST_F(RecordedTelemetry, aDrivingPanelIsAbsentInTheStallAndOnPitRoadAndPresentOnTrack) {
    writeConfig(panelMain, "show=driving\r\n");
    writeConfig(panelInputs, "show=pits\r\n");
    start();
    frame();
    const std::pair<uint32_t, bool> samples[] = {
        {0, false},   {1, false},    {50, false},   {95, false},
        {96, false},  {442, false},  {443, true},   {1000, true},
        {2405, true}, {2406, false}, {2682, false}, {2683, false}, // played over again: sample 0
    };
    for (const auto& [sample, onTrack] : samples) {
        play(sample);
        frame();
        EXPECT_EQ(lastQuad(panelMain) != nullptr, onTrack) << "sample " << sample;
        EXPECT_EQ(lastQuad(panelInputs) != nullptr, !onTrack) << "sample " << sample;
    }
    const std::vector<std::string> log = this->log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.rfind("AVISO: sin", 0) == 0 ||
                                       line.find("no publica IsOnTrack") != std::string::npos;
                            }),
              0);
}

// The same rule on a panel of 3 to 8: from its app's first picture it follows the recorded car
// as Main does, into the frames on track and out of them in the stall.
TEST_F(RecordedTelemetry, aDrivingRuleHoldsForAPanelOfItsOwnApp) {
    writeConfig(2, "show=driving\r\n");
    FrameSourceRegion third(frame_source::extraRegionNames[0]);
    third.publish(640, 360);
    start();
    frames(2); // its swapchain sits one frame out
    for (const auto& [sample, onTrack] :
         {std::pair{0u, false}, {443u, true}, {2405u, true}, {2406u, false}}) {
        play(sample);
        frame();
        EXPECT_EQ(lastQuad(2) != nullptr, onTrack) << "sample " << sample;
    }
    EXPECT_EQ(lastLine("SHOW[2]"), "SHOW[2]: la regla driving oculta el panel.");
}

// The recording with three of its own float variables named as the head's would be: the layer
// reads the simulator's layout (the count at 24, the table at 28, buffer entries at 48, records
// of 144 bytes with the value's offset at +4 and the name at +16) and finds each sample's
// values, at the odd offsets the simulator packs them at.
TEST_F(RecordedTelemetry, theSimulatorsLayoutIsTheOneTheLayerReads) {
    const auto record = [&](int index) {
        return region.bytes->data() + 144 + size_t(index) * 144;
    };
    const int steering = 50, throttle = 51, brake = 52; // floats at 185, 189 and 193
    for (const auto& [index, name] : {std::pair{steering, "DriverHeadPosX"},
                                      {throttle, "DriverHeadPosY"},
                                      {brake, "DriverHeadPosZ"}}) {
        std::memset(record(index) + 16, 0, 32);
        std::memcpy(record(index) + 16, name, std::strlen(name));
    }
    start();
    ASSERT_EQ(layerState.telemetry.varHeaders.size(), 285u);
    EXPECT_STREQ(layerState.telemetry.varHeaders[0].name, "SessionTime");
    EXPECT_EQ(layerState.telemetry.headPosY.offset, 189);
    std::lock_guard<LayerLock> guard(layerState.lock);
    for (uint32_t sample = 0; sample < recording.samples; sample += 7) {
        play(sample);
        const auto value = [&](int32_t offset) {
            float read = 0;
            std::memcpy(&read,
                        recording.file.data() + recording.sampleOffset +
                            size_t(sample) * recording.sampleSize + size_t(offset),
                        sizeof read);
            return read;
        };
        XrVector3f head{};
        ASSERT_TRUE(readHeadPosition(head)) << "sample " << sample;
        EXPECT_EQ(head.x, value(193)) << "Z, the brake";
        EXPECT_EQ(head.y, value(189)) << "Y, the throttle";
        EXPECT_EQ(head.z, -value(185)) << "minus X, the steering";
    }
}
