// The driver's shortcuts and mouse, sent through the system's input queue, acting on the real
// DLL: toggling Main, edit mode, a left drag and a double click that fixes Main to the car.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/telemetry_layout.h"
#include "support/placeholder_colours.h"
#include "wine/wine_support.h"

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
    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt").rfind("mode=world\r\n", 0), 0u);
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}
