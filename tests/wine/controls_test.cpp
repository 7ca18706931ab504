// The driver's shortcuts and mouse, sent through the system's input queue, acting on the real
// DLL: toggling Main, edit mode, a left drag and a double click that fixes Main to the car.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "sim/telemetry_layout.h"
#include "support/placeholder_colours.h"
#include "support/wine_support.h"

namespace {

// Each input is given a moment to settle before the layer's next poll.
void leftButton(bool down) {
    sendLeftButton(down);
    Sleep(20);
}

class Driver {
public:
    explicit Driver(WineApp& session) : app(session) {}
    void shortcut(WORD letter) {
        sendShortcut(letter, [&] { frame(); });
    }
    void cursor(int x, int y) {
        SetCursorPos(x, y);
        Sleep(20);
        frame();
    }
    void button(bool down) {
        leftButton(down);
        frame();
    }
    void frame() { ASSERT_EQ(app.frame(), XR_SUCCESS); }
    const XrCompositionLayerQuad* quad(int index) {
        const std::vector<const XrCompositionLayerQuad*> quads = app.runtime.frames.back().quads();
        return index < int(quads.size()) ? quads[size_t(index)] : nullptr;
    }
    std::vector<uint8_t> centreOfMain() {
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> image =
            app.readLastImage(quad(0)->subImage.swapchain, width, height);
        const size_t middle = (size_t(height / 2) * width + width / 2) * 4;
        return image.size() > middle + 3 ? std::vector<uint8_t>(image.begin() + long(middle),
                                                                image.begin() + long(middle) + 4)
                                         : std::vector<uint8_t>{};
    }
    WineApp& app;
};

} // namespace

TEST(WineControls, shortcutsAndMouseGesturesReachTheLayer) {
    removeDataFolder();
    ToolProcess telemetry("tidewright_telemetry_publisher.exe",
                          "--still -0.5,0.6,-0.1 --seconds 60");
    ASSERT_NE(telemetry.handle, nullptr);
    ASSERT_TRUE(waitForRegion(telemetry_layout::regionName));
    Sleep(200); // the publisher writes its table just after creating the region

    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    EXPECT_TRUE(logged("SDK telemetria: 3 vars."));
    Driver driver(app);
    driver.cursor(400, 300);
    driver.frame();
    ASSERT_NE(driver.quad(1), nullptr);

    driver.shortcut('P');
    EXPECT_TRUE(logged("TOGGLE MAIN -> OFF"));
    EXPECT_EQ(app.runtime.frames.back().quads().size(), 1u) << "only Inputs";
    driver.shortcut('P');
    EXPECT_TRUE(logged("TOGGLE MAIN -> ON"));
    EXPECT_EQ(app.runtime.frames.back().quads().size(), 2u);

    driver.shortcut('D');
    EXPECT_TRUE(logged("EDIT[0] -> ON (Panel activo: Main)"));
    EXPECT_EQ(driver.centreOfMain(), colours::orange.bytes());

    const float startX = driver.quad(0)->pose.position.x;
    driver.button(true);
    driver.cursor(410, 300); // the drag starts past 8 pixels
    driver.cursor(460, 300);
    driver.cursor(500, 300);
    driver.button(false);
    EXPECT_NEAR(driver.quad(0)->pose.position.x, startX + 90 * 0.0008f, 1e-5f);
    EXPECT_TRUE(logged("SAVE[0]: guardado (modo world)"));

    for (int i = 0; i < 2; ++i) {
        driver.button(true);
        driver.button(false);
    }
    EXPECT_TRUE(logged("FIX[0]: panel anclado al coche. (Verde)"));
    EXPECT_EQ(driver.centreOfMain(), colours::green.bytes());
    EXPECT_NEAR(driver.quad(0)->pose.position.x, startX + 90 * 0.0008f, 1e-5f)
        << "fixing does not move the panel";

    driver.shortcut('D');
    EXPECT_TRUE(logged("EDIT[0] -> OFF (guardado automatico)"));
    const std::string file = readFile(dataFolder() + "\\vr_main_config.txt");
    EXPECT_EQ(file.rfind("mode=car\r\n", 0), 0u);
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 23);
    EXPECT_NE(file.find("\r\nfix_qw="), std::string::npos);

    app.stop();
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}

// The simulator's telemetry as a real recording of it has it, played by the publisher: the
// layer connects to its 285 variables, says once that the head's position is not among them,
// and refuses a fix to the car with its line.
TEST(WineControls, aRecordingOfTheSimulatorGivesNoCarAndTheLogSaysWhy) {
    const std::string recording = windowsPath(TW_TELEMETRY_RECORDING);
    if (GetFileAttributesA(recording.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no telemetry recording at " << recording;
    }
    removeDataFolder();
    ToolProcess telemetry("tidewright_telemetry_publisher.exe",
                          "--replay \"" + recording + "\" --seconds 60");
    ASSERT_NE(telemetry.handle, nullptr);
    ASSERT_TRUE(waitForRegion(telemetry_layout::regionName));
    Sleep(300); // its start and first samples

    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    Driver driver(app);
    driver.cursor(400, 300);
    driver.frame();
    driver.shortcut('D');
    for (int i = 0; i < 2; ++i) {
        driver.button(true);
        driver.button(false);
    }
    app.stop();
    const std::vector<std::string> log = logMessages();
    std::printf("the log with the recording played:\n");
    for (size_t i = 0; i < log.size() && i < 16; ++i) {
        std::printf("  %s\n", log[i].c_str());
    }
    const auto connected = std::find(log.begin(), log.end(), "SDK telemetria: 285 vars.");
    ASSERT_NE(connected, log.end());
    ASSERT_NE(connected + 1, log.end());
    EXPECT_EQ(*(connected + 1),
              "AVISO: la telemetria del simulador no publica DriverHeadPosX, DriverHeadPosY, "
              "DriverHeadPosZ; fijar un panel al auto necesita DriverHeadPosX, DriverHeadPosY y "
              "DriverHeadPosZ.");
    EXPECT_TRUE(hasLine(log, "FIX[0]: no se pudo calcular pose del auto."));
    EXPECT_FALSE(hasLine(log, "FIX[0]: panel anclado al coche. (Verde)"));
    EXPECT_EQ(readFile(dataFolder() + "\\cars\\mercedesamggt4\\vr_main_config.txt")
                  .rfind("mode=world\r\n", 0),
              0u)
        << "saved in the recorded car's own folder";
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}

namespace {

// The car's place in the map the publisher plays, read from the same bytes the layer reads.
class PlayedCar {
public:
    enum Place { unknown, stall, pitRoad, track, offTrack };

    bool open() {
        mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, telemetry_layout::regionName);
        view = mapping != nullptr ? static_cast<const uint8_t*>(MapViewOfFile(
                                        mapping, FILE_MAP_READ, 0, 0, telemetry_layout::mappedSize))
                                  : nullptr;
        return view != nullptr && find("IsOnTrack", onTrackAt) && find("OnPitRoad", pitRoadAt) &&
               find("PlayerCarInPitStall", stallAt);
    }
    ~PlayedCar() {
        if (view != nullptr) {
            UnmapViewOfFile(view);
        }
        if (mapping != nullptr) {
            CloseHandle(mapping);
        }
    }
    Place place() const {
        int32_t buffer = 0;
        std::memcpy(&buffer, view + telemetry_layout::firstBufferEntry + 4, 4);
        const auto flag = [&](int32_t at) {
            return view[buffer + at] != 0;
        };
        return flag(stallAt)     ? stall
               : flag(pitRoadAt) ? pitRoad
               : flag(onTrackAt) ? track
                                 : offTrack;
    }

private:
    bool find(const char* name, int32_t& offset) const {
        int32_t count = 0, table = 0;
        std::memcpy(&count, view + telemetry_layout::variableCountOffset, 4);
        std::memcpy(&table, view + telemetry_layout::variableTableOffset, 4);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* record = view + table + i * 144;
            if (std::strncmp(reinterpret_cast<const char*>(record + 16), name, 32) == 0) {
                std::memcpy(&offset, record + 4, 4);
                return true;
            }
        }
        return false;
    }
    HANDLE mapping = nullptr;
    const uint8_t* view = nullptr;
    int32_t onTrackAt = 0, pitRoadAt = 0, stallAt = 0;
};

} // namespace

// The real recording played under the real DLL, a Main panel shown only while driving: absent
// from every frame while the recorded car sits in its stall, present in every frame once it is
// out on track. The publisher plays the stall at the recording's end (samples 2406 on, then 0
// to 95 as it plays over again), then the track from sample 600 on; each frame counts only when
// the map shows the same place just before and just after it.
TEST(WineControls, aDrivingPanelIsAbsentInTheStallAndPresentOnTrack) {
    const std::string recording = windowsPath(TW_TELEMETRY_RECORDING);
    if (GetFileAttributesA(recording.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no telemetry recording at " << recording;
    }
    removeDataFolder();
    CreateDirectoryA(dataFolder().substr(0, dataFolder().rfind('\\')).c_str(), nullptr);
    CreateDirectoryA(dataFolder().c_str(), nullptr);
    std::ofstream(dataFolder() + "\\vr_main_config.txt", std::ios::binary) << "show=driving\r\n";
    const std::string replay = "--replay \"" + recording + "\" --seconds 60 --from ";
    ToolProcess telemetry("tidewright_telemetry_publisher.exe", replay + "2406");
    ASSERT_NE(telemetry.handle, nullptr);
    ASSERT_TRUE(waitForRegion(telemetry_layout::regionName));
    Sleep(300); // its start and first samples
    PlayedCar car;
    ASSERT_TRUE(car.open());

    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    Driver driver(app);
    // Frames in which the map showed `place` before and after, up to `wanted` of them, and
    // how many of those carried Main.
    const auto framesAt = [&](PlayedCar::Place place, int wanted, int& withMain) {
        int seen = 0;
        withMain = 0;
        for (int i = 0; i < 400 && seen < wanted; ++i) {
            const PlayedCar::Place before = car.place();
            driver.frame();
            if (before == place && car.place() == place) {
                ++seen;
                withMain += app.runtime.frames.back().quads().size() == 2 ? 1 : 0;
            }
            Sleep(5);
        }
        return seen;
    };
    int withMain = 0;
    EXPECT_EQ(framesAt(PlayedCar::stall, 30, withMain), 30);
    EXPECT_EQ(withMain, 0) << "Main absent while the car sits in its stall";

    ASSERT_TRUE(telemetry.start("tidewright_telemetry_publisher.exe", replay + "600"));
    EXPECT_EQ(framesAt(PlayedCar::track, 30, withMain), 30);
    EXPECT_EQ(withMain, 30) << "Main present once the car is on track";
    app.stop();

    const std::vector<std::string> log = logMessages();
    EXPECT_TRUE(hasLine(log, "COCHE: mercedesamggt4 (paneles en cars\\mercedesamggt4)"));
    EXPECT_TRUE(hasLine(log, "LOAD[0]: sin config de este coche, parto de la general."));
    const auto hidden =
        std::find(log.begin(), log.end(), "SHOW[0]: la regla driving oculta el panel.");
    ASSERT_NE(hidden, log.end());
    EXPECT_NE(std::find(hidden, log.end(), "SHOW[0]: la regla driving muestra el panel."),
              log.end());
    const std::string saved = readFile(dataFolder() + "\\cars\\mercedesamggt4\\vr_main_config.txt");
    EXPECT_NE(saved.find("\r\nshow=driving\r\n"), std::string::npos) << saved;
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}
