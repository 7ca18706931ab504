// The whole chain in a session, as a simulator on Windows meets it: this program is the OpenXR
// application (in a folder named iRacing, beside the Khronos loader it links), the packaged
// layer is installed with its own script, the Khronos core validation layer sits between the
// layer and the runtime, and the virtual headset is the runtime. Every test ends with zero
// validation findings, zero broken rules in the headset's record, and nothing left alive.
//   iRacingChainSim.exe --loader DIR --headset MANIFEST --package DIR --work DIR
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "panels/frame_source_layout.h"
#include "sim/telemetry_layout.h"
#include "support/chain_support.h"
#include "support/d3d12_device.h"
#include "support/panel_files.h"
#include "support/png.h"
#include "support/process_usage.h"
#include "support/records.h"
#include "support/window_pattern.h"
#include "support/wine_support.h"
#include "support/xr_app.h"

using namespace chain;

namespace {

struct Setup {
    std::string loader, headset, package, work;
} setup;

std::string validationFile() {
    return setup.work + "\\validation.txt";
}

void setEnvironment(const char* name, const std::string& value) {
    _putenv_s(name, value.c_str()); // the C runtime's copy and the process's alike
}

// A publisher, ended with the test.
struct Publisher : ToolProcess {
    Publisher(const std::string& tool, const std::string& arguments, const wchar_t* region)
        : ToolProcess(tool, arguments + " --seconds 120") {
        EXPECT_NE(handle, nullptr);
        EXPECT_TRUE(waitForRegion(region)) << tool;
        Sleep(200); // its first picture or table
    }
};

// The colours the headset showed at the middle of each of the grey ramp's nine bands on Main's
// quad, from its picture and what its record says of where the quad landed.
struct RampSeen {
    std::vector<std::vector<int>> bands; // R, G, B each
    std::string failure;
};

RampSeen rampAsShown(const std::string& record) {
    RampSeen seen;
    int corners[8] = {};
    for (const std::string& line :
         HeadsetRecord::read(record + "\\record.txt").starting("composed")) {
        int x = 0, y = 0;
        std::sscanf(line.c_str(), "%*u layer 1 centre %d %d corners %d %d %d %d %d %d %d %d", &x,
                    &y, &corners[0], &corners[1], &corners[2], &corners[3], &corners[4],
                    &corners[5], &corners[6], &corners[7]);
    }
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> view = readPng(record + "\\view.png", width, height);
    if (view.empty() || corners[2] == corners[0]) {
        seen.failure = "no picture of Main in " + record;
        return seen;
    }
    // Along the quad's middle, from the middle of its left edge to that of its right edge.
    const float leftX = (corners[0] + corners[6]) / 2.0f, leftY = (corners[1] + corners[7]) / 2.0f;
    const float rightX = (corners[2] + corners[4]) / 2.0f,
                rightY = (corners[3] + corners[5]) / 2.0f;
    for (int band = 0; band < 9; ++band) {
        const float t = (band + 0.5f) / 9.0f;
        const uint32_t x = uint32_t(std::lround(leftX + t * (rightX - leftX)));
        const uint32_t y = uint32_t(std::lround(leftY + t * (rightY - leftY)));
        if (x >= width || y >= height) {
            seen.failure = "Main is off the headset's picture";
            return seen;
        }
        const uint8_t* p = view.data() + (size_t(y) * width + x) * 3;
        seen.bands.push_back({p[0], p[1], p[2]});
    }
    return seen;
}

const int rampLevels[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

class Chain : public ::testing::Test {
protected:
    XrApp app;
    std::string record;
    size_t refusalsExpected = 0; // the test makes the headset refuse that many calls
    size_t findingsBefore = 0;
    size_t logBefore = 0;

    // The headset of this test: its configuration is read when the instance is created.
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-'); // a parameterised test's name
        record = setup.work + "\\" + name;
        CreateDirectoryA(record.c_str(), nullptr);
        DeleteFileA((record + "\\record.txt").c_str());
        setEnvironment("VIRTUAL_HEADSET_RECORD", record);
        findingsBefore = validationFindings(validationFile()).size();
        removeDataFolder(); // each test starts with the defaults
        logBefore = logMessages().size();
    }
    void TearDown() override {
        app.destroyInstance();
        const std::vector<std::string> findings = validationFindings(validationFile());
        EXPECT_EQ(findings.size(), findingsBefore)
            << "the validation layer's findings, the first: "
            << (findings.size() > findingsBefore ? findings[findingsBefore] : "");
        const HeadsetRecord seen = headset();
        if (refusalsExpected == 0) {
            EXPECT_EQ(seen.errors(), std::vector<std::string>{}) << "rules the headset saw broken";
        } else {
            EXPECT_EQ(seen.errors().size(), refusalsExpected);
        }
        EXPECT_EQ(seen.leaks(), std::vector<std::string>{}) << "left alive";
        for (const char* variable :
             {"VIRTUAL_HEADSET_MAX_LAYERS", "VIRTUAL_HEADSET_REFUSE_SWAPCHAIN",
              "VIRTUAL_HEADSET_LOSE_SESSION_AFTER", "VIRTUAL_HEADSET_FORMATS",
              "VIRTUAL_HEADSET_FAIL_WAITS", "VIRTUAL_HEADSET_FAIL_RELEASES",
              "VIRTUAL_HEADSET_IMAGE_HOLD_MS", "VIRTUAL_HEADSET_PROFILE",
              "VIRTUAL_HEADSET_OWN_LAYERS", "VIRTUAL_HEADSET_NEGATIVE_TIME_EVERY",
              "VIRTUAL_HEADSET_STILL_HEAD", "VIRTUAL_HEADSET_PICTURES", "DISABLE_TIDEWRIGHT_VR"}) {
            setEnvironment(variable, "");
        }
        setEnvironment("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation");
    }

    HeadsetRecord headset() const { return HeadsetRecord::read(record + "\\record.txt"); }
    std::vector<std::string> logSince() const {
        const std::vector<std::string> log = logMessages();
        return std::vector<std::string>(log.begin() + long(std::min(logBefore, log.size())),
                                        log.end());
    }
    bool logged(const std::string& line) const { return hasLine(logSince(), line); }

    // A panel file as an earlier session, or the driver's editor, left it.
    static void writePanelFile(const char* name, const std::string& text) {
        CreateDirectoryA(dataFolder().substr(0, dataFolder().rfind('\\')).c_str(), nullptr);
        CreateDirectoryA(dataFolder().c_str(), nullptr);
        std::ofstream(dataFolder() + "\\" + name, std::ios::binary) << text;
    }

    void start() {
        ASSERT_TRUE(app.createInstance()) << app.failure;
        ASSERT_TRUE(app.createSession()) << app.failure;
        ASSERT_TRUE(app.runUntilFocused()) << app.failure;
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            app.frame();
        }
    }
    void stop() {
        EXPECT_TRUE(app.endSession()) << app.failure;
        app.destroySession();
    }

    // The driver: each input is given a frame to reach the layer's next poll.
    void key(WORD code, bool down) {
        sendKey(code, down);
        Sleep(20);
        frames(1);
    }
    void shortcut(WORD letter) {
        sendShortcut(letter, [&] { frames(1); });
    }
    void cursor(int x, int y) {
        SetCursorPos(x, y);
        Sleep(20);
        frames(1);
    }
    void leftButton(bool down) {
        sendLeftButton(down);
        Sleep(20);
        frames(1);
    }
};

TEST_F(Chain, aSessionShowsThePublishersPicturesAndFollowsAResize) {
    Publisher pictures("tidewright_frame_publisher.exe", "--main 800x450 --inputs 640x360",
                       frame_source::inputsRegionName);
    start();
    frames(30);
    const HeadsetRecord during = headset();
    ASSERT_FALSE(during.starting("frame").empty());
    EXPECT_NE(during.starting("frame").back().find("layers=3 projection(#" +
                                                   std::to_string(uint64_t(app.swapchain)) +
                                                   " 1024x1024) quad(#"),
              std::string::npos)
        << during.starting("frame").back();
    EXPECT_NE(during.starting("frame").back().find(" 640x360)"), std::string::npos)
        << "Inputs follows its picture: " << during.starting("frame").back();
    EXPECT_TRUE(logged("Swapchain[1] -> 640x360 (3 imagenes)."));
    const std::string own = std::to_string(uint64_t(app.swapchain)) + " ";
    const std::string ownDepth = std::to_string(uint64_t(app.depthSwapchain)) + " ";
    stop();
    // Every wait for a panel's image asked the 5 ms the simulator's frame can spare.
    int waited = 0;
    for (const std::string& line : headset().starting("swapchain")) {
        if (line.find(" destroyed ") == std::string::npos || line.rfind(own, 0) == 0 ||
            line.rfind(ownDepth, 0) == 0) {
            continue; // the application's own
        }
        const bool none = line.find(" waits=0 ") != std::string::npos;
        const bool fiveMs = line.ends_with(" timeout-ns=5000000");
        EXPECT_TRUE(none || fiveMs) << line;
        waited += none ? 0 : 1;
    }
    EXPECT_EQ(waited, 2) << "Main's, and Inputs' at its picture's size";
    // The headset's picture of Main is the publisher's: its title bar.
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> main = readPng(record + "\\layer-1.png", width, height);
    ASSERT_EQ(width, 800u);
    const uint8_t* titleBar = main.data() + (size_t(30) * width + 790) * 3;
    EXPECT_EQ(std::vector<uint8_t>(titleBar, titleBar + 3), (std::vector<uint8_t>{30, 90, 160}));
}

// A desktop window of ours, published into Main by the window publisher: the headset's picture
// of Main holds the window's pixels exactly.
TEST_F(Chain, aDesktopWindowPublishedIntoMainReachesTheHeadsetPixelForPixel) {
    ToolProcess window("tidewright_test_window.exe",
                       "--title \"Chain pattern\" --size 640x360 --seed 5");
    for (int i = 0; i < 100 && FindWindowW(nullptr, L"Chain pattern") == nullptr; ++i) {
        Sleep(50);
    }
    Publisher pictures("tidewright_window_publisher.exe", "--window \"Chain pattern\" --panel main",
                       frame_source::mainRegionName);
    start();
    frames(30);
    stop();
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> main = readPng(record + "\\layer-1.png", width, height);
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 360u);
    size_t off = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t bgr[3];
            window_pattern::colour(x, y, 5, bgr);
            const uint8_t* rgb = main.data() + (size_t(y) * width + x) * 3;
            off += rgb[0] != bgr[2] || rgb[1] != bgr[1] || rgb[2] != bgr[0];
        }
    }
    EXPECT_EQ(off, 0u);
    EXPECT_TRUE(logged("Swapchain[0] -> 640x360 (3 imagenes)."));
}

TEST_F(Chain, theDriversShortcutsAndGesturesWorkThroughTheChain) {
    Publisher telemetry("tidewright_telemetry_publisher.exe", "--still -0.5,0.6,-0.1",
                        telemetry_layout::regionName);
    start();
    cursor(400, 300);
    shortcut('P'); // Main active, whatever an earlier test in this process left active
    shortcut('P');
    shortcut('C');
    EXPECT_TRUE(logged("PANEL[0] RECENTRADO."));
    shortcut('D');
    EXPECT_TRUE(logged("EDIT[0] -> ON (Panel activo: Main)"));
    leftButton(true);
    for (int x = 410; x <= 500; x += 30) {
        cursor(x, 300); // the drag starts past 8 pixels
    }
    leftButton(false);
    EXPECT_TRUE(logged("SAVE[0]: guardado (modo world)"));
    for (int i = 0; i < 2; ++i) {
        leftButton(true);
        leftButton(false);
    }
    EXPECT_TRUE(logged("FIX[0]: panel anclado al coche. (Verde)"));
    shortcut('D');
    shortcut('I');
    EXPECT_TRUE(logged("TOGGLE INPUTS -> OFF"));
    frames(3);
    EXPECT_NE(headset().starting("frame").back().find("layers=2 "), std::string::npos);
    shortcut('I');
    EXPECT_TRUE(logged("TOGGLE INPUTS -> ON"));
    frames(3);
    EXPECT_NE(headset().starting("frame").back().find("layers=3 "), std::string::npos);
    stop();
    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt").rfind("mode=car\r\n", 0), 0u);
}

// The simulator's projection: both eyes in one swapchain twice as wide, told apart by their
// rects, each view with the depth info the headset's XR_KHR_composition_layer_depth takes. The
// runtime gets them as the application wrote them, byte for byte, with the two quads after.
TEST_F(Chain, theSimulatorsDepthAndDoubleWideViewsReachTheRuntimeByteForByte) {
    start();
    frames(10);
    ASSERT_TRUE(app.depthEnabled) << "the headset offers XR_KHR_composition_layer_depth";
    const HeadsetRecord seen = headset();
    ASSERT_FALSE(seen.starting("frame").empty());
    EXPECT_NE(seen.starting("frame").back().find("layers=3 projection(#" +
                                                 std::to_string(uint64_t(app.swapchain)) +
                                                 " 1024x1024) quad(#"),
              std::string::npos)
        << seen.starting("frame").back();
    const std::vector<std::string> views = seen.starting("views");
    ASSERT_GE(views.size(), 2u);
    for (uint32_t eye = 0; eye < 2; ++eye) {
        SCOPED_TRACE(eye);
        const std::string& line = views[views.size() - 2 + eye];
        const XrCompositionLayerDepthInfoKHR& depth = app.depthInfos[eye];
        EXPECT_NE(line.find(" layer 0 view " + std::to_string(eye) + " #" +
                            std::to_string(uint64_t(app.swapchain)) + " " +
                            std::to_string(eye * 1024) + ",0 1024x1024 depth #" +
                            std::to_string(uint64_t(app.depthSwapchain)) + " " +
                            std::to_string(eye * 1024) + ",0 1024x1024 range 0.000000 1.000000"),
                  std::string::npos)
            << line;
        EXPECT_TRUE(line.ends_with(
            " bytes " + bytesInHex(&app.views[eye].subImage, sizeof app.views[eye].subImage) + " " +
            bytesInHex(&depth, sizeof depth)))
            << line;
    }
    stop();
}

// The simulator's foveated mode: four views through XR_VARJO_quad_views, a wide context view and
// a narrow focus view for each eye, in one swapchain four times as wide. On the Varjo headset,
// its head held still so that two runs see the same poses, one run with four views and one with
// two: the panels land where they did, show the publisher's pictures, the recentre gives the
// same pose, and the application's four views reach the runtime as it wrote them.
struct ViewsRun {
    HeadsetRecord seen;
    std::string mainFile; // what the recentre saved
    std::vector<uint8_t> view, main, inputs;
    uint32_t viewWidth = 0, viewHeight = 0, mainWidth = 0, mainHeight = 0, inputsWidth = 0,
             inputsHeight = 0;
    XrCompositionLayerProjectionView views[4]{};
    XrCompositionLayerDepthInfoKHR depths[4]{};
    uint64_t swapchain = 0, depthSwapchain = 0;
};

class QuadViews : public Chain, public ::testing::WithParamInterface<const char*> {
protected:
    ViewsRun run(uint32_t viewCount) {
        ViewsRun result;
        record = setup.work + "\\" + testName() + "\\views-" + std::to_string(viewCount);
        CreateDirectoryA(record.c_str(), nullptr);
        DeleteFileA((record + "\\record.txt").c_str());
        setEnvironment("VIRTUAL_HEADSET_RECORD", record);
        // Main left where the driver last had it, off to the right.
        writePanelFile("vr_main_config.txt", "mode=world\r\nscale=0.5\r\npx=0.35\r\npy=0.1\r\n"
                                             "pz=-0.9\r\nqx=0\r\nqy=0.258819\r\nqz=0\r\n"
                                             "qw=0.965926\r\n");
        app.viewCount = viewCount;
        const size_t recentres = countLogged("PANEL[0] RECENTRADO.");
        start();
        frames(10);
        shortcut('P'); // Main active, whatever an earlier test in this process left active
        frames(3);
        shortcut('P');
        frames(3);
        shortcut('C');
        frames(20);
        EXPECT_EQ(countLogged("PANEL[0] RECENTRADO."), recentres + 1);
        std::copy(app.views, app.views + 4, result.views);
        std::copy(app.depthInfos, app.depthInfos + 4, result.depths);
        result.swapchain = uint64_t(app.swapchain);
        result.depthSwapchain = uint64_t(app.depthSwapchain);
        stop();
        app.destroyInstance(); // the headset composes its pictures as the session goes
        app.destroyDevice();   // the next instance asks its requirements before a device
        result.seen = headset();
        EXPECT_EQ(result.seen.errors(), std::vector<std::string>{}) << viewCount << " views";
        EXPECT_EQ(result.seen.leaks(), std::vector<std::string>{}) << viewCount << " views";
        result.mainFile = readFile(dataFolder() + "\\vr_main_config.txt");
        result.view = readPng(record + "\\view.png", result.viewWidth, result.viewHeight);
        result.main = readPng(record + "\\layer-1.png", result.mainWidth, result.mainHeight);
        result.inputs = readPng(record + "\\layer-2.png", result.inputsWidth, result.inputsHeight);
        return result;
    }
    static std::string testName() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        return name;
    }
    size_t countLogged(const std::string& line) const {
        const std::vector<std::string> log = logSince();
        return size_t(std::count(log.begin(), log.end(), line));
    }
};

// A record's lines without what differs from run to run: their first `words` (the session's
// handle, a frame's number) and the swapchains' handles.
std::vector<std::string> alike(const std::vector<std::string>& lines, int words) {
    std::vector<std::string> plain;
    for (const std::string& line : lines) {
        size_t at = 0;
        for (int i = 0; i < words && at != std::string::npos; ++i) {
            at = line.find(' ', at);
            at = at == std::string::npos ? at : at + 1;
        }
        std::string text;
        for (size_t i = at == std::string::npos ? line.size() : at; i < line.size(); ++i) {
            text += line[i];
            if (line[i] == '#') {
                while (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
                    ++i;
                }
                text += 'N';
            }
        }
        plain.push_back(text);
    }
    return plain;
}

float fileValue(const std::string& file, const std::string& key) {
    const size_t at = file.find("\n" + key + "=");
    return at == std::string::npos ? NAN : std::strtof(file.c_str() + at + key.size() + 2, nullptr);
}

TEST_P(QuadViews, fourViewsLeaveThePanelsTheRecentreAndTheFrameAsTwoDo) {
    setEnvironment("VIRTUAL_HEADSET_PROFILE", GetParam());
    setEnvironment("VIRTUAL_HEADSET_STILL_HEAD", "1");
    Publisher telemetry("tidewright_telemetry_publisher.exe", "--still -0.5,0.6,-0.1",
                        telemetry_layout::regionName);
    Publisher pictures("tidewright_frame_publisher.exe",
                       "--main 800x450 --inputs 512x384 --test-pattern 3 --keep-place",
                       frame_source::inputsRegionName);
    const ViewsRun two = run(2);
    const ViewsRun four = run(4);

    // The headset took four views: the extension, and a focus view narrower than its eye's wide
    // one, as XR_VARJO_quad_views has it.
    ASSERT_EQ(four.seen.starting("instance").empty(), false);
    EXPECT_NE(four.seen.starting("instance").front().find(" quad-views "), std::string::npos);
    EXPECT_EQ(two.seen.starting("instance").front().find(" quad-views "), std::string::npos);
    for (uint32_t eye = 0; eye < 2; ++eye) {
        EXPECT_NEAR(four.views[eye + 2].fov.angleRight, four.views[eye].fov.angleRight / 2, 1e-6);
        EXPECT_EQ(four.views[eye].fov.angleRight, two.views[eye].fov.angleRight);
    }

    // The frame: the same layers, the application's projection first, whose four views each
    // reached the runtime byte for byte, pose and field of view with them.
    const std::vector<std::string> frameTwo = alike(two.seen.starting("frame"), 2);
    const std::vector<std::string> frameFour = alike(four.seen.starting("frame"), 2);
    ASSERT_FALSE(frameFour.empty());
    EXPECT_EQ(frameFour.back(), frameTwo.back());
    EXPECT_EQ(frameFour.back(),
              "layers=3 projection(#N 1024x1024) quad(#N 800x450) quad(#N 512x384)");
    const std::vector<std::string> views = four.seen.starting("views");
    ASSERT_GE(views.size(), 4u);
    for (uint32_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const XrCompositionLayerProjectionView& view = four.views[v];
        const std::string& line = views[views.size() - 4 + v];
        EXPECT_NE(line.find(" layer 0 view " + std::to_string(v) + " #" +
                            std::to_string(four.swapchain) + " " + std::to_string(v * 1024) +
                            ",0 1024x1024 depth #" + std::to_string(four.depthSwapchain) + " " +
                            std::to_string(v * 1024) + ",0 1024x1024 "),
                  std::string::npos)
            << line;
        EXPECT_TRUE(line.ends_with(" fov " + bytesInHex(&view.fov, sizeof view.fov) + " pose " +
                                   bytesInHex(&view.pose, sizeof view.pose) + " bytes " +
                                   bytesInHex(&view.subImage, sizeof view.subImage) + " " +
                                   bytesInHex(&four.depths[v], sizeof four.depths[v])))
            << line;
    }

    // The recentre: Main 0.65 m ahead of the still head and 0.08 m down, facing it, on the left
    // of the eyes' line (its inner edge by it, at its width of 0.25 m), in both runs alike.
    EXPECT_EQ(four.mainFile, two.mainFile);
    const float expected[] = {-0.08f, -0.65f, 0, 0, 0, 1};
    const char* keys[] = {"py", "pz", "qx", "qy", "qz", "qw"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(fileValue(four.mainFile, keys[i]), expected[i], 1e-4) << keys[i];
    }
    EXPECT_LT(fileValue(four.mainFile, "px"), -0.12f);

    // The panels: the quads where they were, the publisher's pictures in them, and the
    // headset's picture of the whole frame the same to the byte.
    EXPECT_EQ(alike(four.seen.starting("composed"), 1), alike(two.seen.starting("composed"), 1));
    EXPECT_EQ(quadCorners(four.seen).size(), 2u);
    ASSERT_EQ(four.mainWidth, 800u);
    ASSERT_EQ(four.inputsWidth, 512u);
    EXPECT_TRUE(four.main == two.main) << "Main's image";
    EXPECT_TRUE(four.inputs == two.inputs) << "Inputs' image";
    EXPECT_TRUE(!four.view.empty() && four.view == two.view) << "the headset's picture";
    size_t off = 0;
    for (const auto& [picture, width, height] :
         {std::tuple{&four.main, four.mainWidth, four.mainHeight},
          std::tuple{&four.inputs, four.inputsWidth, four.inputsHeight}}) {
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* rgb = picture->data() + (size_t(y) * width + x) * 3;
                off += rgb[0] != 3 || rgb[1] != uint8_t(y) || rgb[2] != uint8_t(x);
            }
        }
    }
    EXPECT_EQ(off, 0u) << "pixels off the publisher's test pattern";
}

// The headset offers the four views where its runtime does: XR_VARJO_quad_views is listed under
// the varjo profile alone, and the view configuration is there at OpenXR 1.0 only with the
// extension enabled; an application that asks a headset without it for the extension is refused
// (by the loader, which reads the runtime's list).
TEST_P(QuadViews, theHeadsetOffersTheFourViewsOnlyWithTheExtension) {
    setEnvironment("XR_ENABLE_API_LAYERS", "");
    setEnvironment("DISABLE_TIDEWRIGHT_VR", "1");
    struct Case {
        const char* profile;
        bool enabled; // the application asks for the extension
        bool listed;
        XrResult created;
        uint32_t views; // of the quad configuration; 0 where it is not offered
    };
    const Case cases[] = {{GetParam(), true, true, XR_SUCCESS, 4},
                          {GetParam(), false, true, XR_SUCCESS, 0},
                          {"generic", false, false, XR_SUCCESS, 0},
                          {"generic", true, false, XR_ERROR_EXTENSION_NOT_PRESENT, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.enabled ? " with the extension" : " without"));
        setEnvironment("VIRTUAL_HEADSET_PROFILE", c.profile);
        uint32_t count = 0;
        ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), XR_SUCCESS);
        std::vector<XrExtensionProperties> offered(count, {XR_TYPE_EXTENSION_PROPERTIES});
        ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, offered.data()),
                  XR_SUCCESS);
        EXPECT_EQ(std::any_of(offered.begin(), offered.end(),
                              [](const XrExtensionProperties& p) {
                                  return std::strcmp(p.extensionName,
                                                     XR_VARJO_QUAD_VIEWS_EXTENSION_NAME) == 0;
                              }),
                  c.listed);
        const char* extensions[] = {XR_KHR_D3D11_ENABLE_EXTENSION_NAME,
                                    XR_VARJO_QUAD_VIEWS_EXTENSION_NAME};
        XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
        std::strcpy(info.applicationInfo.applicationName, "iRacing");
        info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
        info.enabledExtensionCount = c.enabled ? 2 : 1;
        info.enabledExtensionNames = extensions;
        XrInstance instance = XR_NULL_HANDLE;
        ASSERT_EQ(xrCreateInstance(&info, &instance), c.created);
        if (instance == XR_NULL_HANDLE) {
            continue;
        }
        XrSystemGetInfo systemInfo{XR_TYPE_SYSTEM_GET_INFO};
        systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
        XrSystemId system = XR_NULL_SYSTEM_ID;
        EXPECT_EQ(xrGetSystem(instance, &systemInfo, &system), XR_SUCCESS);
        XrViewConfigurationType types[8]{};
        EXPECT_EQ(xrEnumerateViewConfigurations(instance, system, 8, &count, types), XR_SUCCESS);
        EXPECT_EQ(std::count(types, types + count, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_QUAD_VARJO),
                  c.views != 0 ? 1 : 0);
        EXPECT_EQ(types[0], XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO);
        count = 0;
        EXPECT_EQ(xrEnumerateViewConfigurationViews(instance, system,
                                                    XR_VIEW_CONFIGURATION_TYPE_PRIMARY_QUAD_VARJO,
                                                    0, &count, nullptr),
                  c.views != 0 ? XR_SUCCESS : XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
        EXPECT_EQ(count, c.views);
        xrDestroyInstance(instance);
    }
}

// Named for the profile, so that one loader's share carries it.
INSTANTIATE_TEST_SUITE_P(Runtimes, QuadViews, ::testing::Values("varjo"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

TEST_F(Chain, theSessionIsDestroyedAndCreatedAgainThreeTimes) {
    ASSERT_TRUE(app.createInstance()) << app.failure;
    const ULONG references = contextReferences(app.device);
    ASSERT_TRUE(app.createSession()) << app.failure;
    app.destroySession();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(app.createSession()) << app.failure;
        EXPECT_EQ(contextReferences(app.device), references + 2) << "the headset's and the layer's";
        ASSERT_TRUE(app.runUntilFocused()) << app.failure;
        frames(10);
        stop();
        EXPECT_EQ(contextReferences(app.device), references) << "given back";
    }
    EXPECT_EQ(headset().starting("session").size(), 8u) << "four sessions created and destroyed";
}

// OpenXR lets an application destroy its instance with its session alive, and the session
// goes with it: the layer gives its part back first, and names none of it afterwards.
TEST_F(Chain, anInstanceDestroyedWithItsSessionAliveTakesNothingOfTheLayersWithIt) {
    ASSERT_TRUE(app.createInstance()) << app.failure;
    const ULONG references = contextReferences(app.device);
    ASSERT_TRUE(app.createSession()) << app.failure;
    ASSERT_TRUE(app.runUntilFocused()) << app.failure;
    frames(10);
    const size_t before = logSince().size();
    app.destroyInstanceWithSessionAlive();
    // The loader 1.1.61 unloads the layer with the instance (1.0.20 keeps it): its unload
    // then finds nothing left to save or give back.
    std::vector<std::string> after = logSince();
    after.erase(after.begin(), after.begin() + long(before));
    std::erase(after, "=== Tidewright_VR.dll DESCARGANDOSE ===");
    EXPECT_EQ(after, (std::vector<std::string>{"SAVE[0]: guardado (modo world)",
                                               "SAVE[1]: guardado (modo world)"}));
    const HeadsetRecord seen = headset();
    std::vector<std::string> withInstance;
    for (const std::string& line : seen.starting("session")) {
        if (line.ends_with(" with-instance")) {
            withInstance.push_back(line.substr(line.find(" live-")));
        }
    }
    EXPECT_EQ(withInstance,
              (std::vector<std::string>{" live-spaces=0 live-swapchains=0 with-instance"}))
        << "the layer's spaces and swapchains went before the session";
    EXPECT_EQ(contextReferences(app.device), references) << "the layer's reference given back";
}

TEST_F(Chain, aRuntimeThatRefusesOurSwapchainLeavesTheApplicationsSessionWhole) {
    setEnvironment("VIRTUAL_HEADSET_REFUSE_SWAPCHAIN", "2"); // Inputs', the second of all
    start();
    frames(10);
    EXPECT_TRUE(logged("ERROR: swapchain[1] 800x450 rechazada (-10)."));
    EXPECT_TRUE(logged("ERROR: no se pudo crear swapchain[1]."));
    EXPECT_NE(headset().starting("frame").back().find("layers=1 projection"), std::string::npos)
        << "no panel in a session whose overlay is not ready";
    EXPECT_EQ(app.lastEndFrame, XR_SUCCESS);
    stop();
    EXPECT_EQ(headset().starting("scripted").size(), 1u);
}

TEST_F(Chain, aLostSessionIsGivenBackWhole) {
    setEnvironment("VIRTUAL_HEADSET_LOSE_SESSION_AFTER", "40");
    const ULONG references = [&] {
        EXPECT_TRUE(app.createInstance()) << app.failure;
        return contextReferences(app.device);
    }();
    ASSERT_TRUE(app.createSession()) << app.failure;
    ASSERT_TRUE(app.runUntilFocused()) << app.failure;
    for (int i = 0; i < 100 && !app.lost; ++i) {
        app.frame();
    }
    ASSERT_TRUE(app.lost);
    frames(3); // what an application may still do before it gives the session up
    app.destroySession();
    // The placement is kept, and everything of the layer's went back before the session did.
    const std::vector<std::string> log = logSince();
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"SAVE[0]: guardado (modo world)",
                                        "SAVE[1]: guardado (modo world)"}));
    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt").rfind("mode=world\r\n", 0), 0u);
    const HeadsetRecord seen = headset();
    int created = 0, destroyed = 0;
    for (const std::string& line : seen.starting("swapchain")) {
        created += line.find(" created ") != std::string::npos ? 1 : 0;
        destroyed += line.find(" destroyed ") != std::string::npos ? 1 : 0;
    }
    const int own = app.depthEnabled ? 2 : 1; // its colour and its depth swapchain
    EXPECT_EQ(created, own + 2) << "the application's and the two panels'";
    EXPECT_EQ(destroyed, own + 2);
    EXPECT_EQ(seen.starting("space").size(), 2u * 3u) << "three spaces, each destroyed";
    EXPECT_EQ(contextReferences(app.device), references) << "the layer's reference given back";
}

// A panel file damaged or edited by hand: its orientation never reaches the runtime as it is,
// and the headset, which refuses a quad whose orientation is not of length 1, takes every frame.
TEST_F(Chain, aDamagedPanelFileBreaksNoFrame) {
    writePanelFile("vr_main_config.txt", "mode=world\r\nscale=1\r\npx=0\r\npy=0\r\npz=-0.6\r\n"
                                         "qx=0\r\nqy=0\r\nqz=0\r\nqw=0.5\r\n");
    writePanelFile("vr_inputs_config.txt", "qx=0.1\r\nqy=0\r\nqz=0\r\nqw=3\r\n");
    start();
    frames(30);
    EXPECT_NE(headset().starting("frame").back().find("layers=3 "), std::string::npos)
        << headset().starting("frame").back();
    EXPECT_EQ(app.lastEndFrame, XR_SUCCESS);
    stop();
}

// Image waits that fail, more often than a swapchain has images: the layer waits for the same
// image again, never releases one that was not waited for, and the panels come back.
TEST_F(Chain, waitsThatFailLoseNoImage) {
    setEnvironment("VIRTUAL_HEADSET_FAIL_WAITS", "8");
    app.stillImage = true; // only the layer's waits are failed
    start();
    frames(60);
    stop();
    const HeadsetRecord seen = headset();
    EXPECT_EQ(seen.starting("scripted").size(), 8u);
    EXPECT_NE(seen.starting("frame").back().find("layers=3 "), std::string::npos)
        << "both panels back: " << seen.starting("frame").back();
}

// Image releases that fail, as a checking runtime may answer them: the layer gives the image
// back in the next frame before it waits for another, breaks no rule on the way, says it once,
// and both panels come back; the application loses no frame.
TEST_F(Chain, releasesThatFailAreGivenBackAndBothPanelsComeBack) {
    setEnvironment("VIRTUAL_HEADSET_FAIL_RELEASES", "8");
    app.stillImage = true; // only the layer's releases fail
    start();
    int lost = 0;
    for (int i = 0; i < 200; ++i) {
        lost += app.frame() == XR_SUCCESS ? 0 : 1;
    }
    stop();
    const HeadsetRecord seen = headset();
    EXPECT_EQ(seen.starting("scripted").size(), 8u);
    EXPECT_EQ(lost, 0);
    EXPECT_NE(seen.starting("frame").back().find("layers=3 "), std::string::npos)
        << "both panels back: " << seen.starting("frame").back();
    const std::vector<std::string> log = logSince();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "AVISO: el runtime rechazo xrReleaseSwapchainImage (codigo -2); se "
                         "reintenta en el proximo frame."),
              1);
    uint64_t withBoth = 0;
    for (const FrameSpan& span : seen.frameSpans()) {
        withBoth += span.quads == 2 ? span.last - span.first + 1 : 0;
    }
    std::printf("failed releases: both panels in %llu of %llu frames\n",
                (unsigned long long)withBoth, (unsigned long long)seen.framesReceived());
}

// The companion app's pictures are sRGB-encoded; a runtime reads a swapchain that is not _SRGB
// as linear values. On a runtime that offers the sRGB format the headset shows the published
// bytes; on one that offers only the linear format the panel still shows, lifted, as before.
TEST_F(Chain, theHeadsetShowsThePublishedGreysOnARuntimeThatOffersSrgb) {
    Publisher ramp("tidewright_frame_publisher.exe", "--only main --grey-ramp",
                   frame_source::mainRegionName);
    start();
    frames(30);
    stop();
    EXPECT_TRUE(logged("Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."));
    const RampSeen seen = rampAsShown(record);
    ASSERT_EQ(seen.failure, "");
    for (int band = 0; band < 9; ++band) {
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(seen.bands[size_t(band)][size_t(channel)], rampLevels[band], 2)
                << "grey " << rampLevels[band];
        }
    }
}

TEST_F(Chain, onARuntimeWithoutSrgbThePanelStillShowsItsGreysLifted) {
    setEnvironment("VIRTUAL_HEADSET_FORMATS", "87");
    Publisher ramp("tidewright_frame_publisher.exe", "--only main --grey-ramp",
                   frame_source::mainRegionName);
    start();
    frames(30);
    stop();
    EXPECT_TRUE(logged("Formato de swapchain: 87 (B8G8R8A8_UNORM), el runtime no ofrece 91."));
    const RampSeen seen = rampAsShown(record);
    ASSERT_EQ(seen.failure, "");
    std::string lift;
    for (int band = 0; band < 9; ++band) {
        // Taken for linear values, each byte is encoded once more for the display.
        const double linear = rampLevels[band] / 255.0;
        const double encoded =
            linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        EXPECT_NEAR(seen.bands[size_t(band)][1], encoded * 255, 2) << "grey " << rampLevels[band];
        lift += " " + std::to_string(rampLevels[band]) + "->" +
                std::to_string(seen.bands[size_t(band)][1]);
    }
    std::printf("grey as shown on a runtime without sRGB:%s\n", lift.c_str());
    RecordProperty("lift", lift);
}

TEST_F(Chain, anExitWithTheSessionAliveLosesNothingAndCallsNothingBack) {
    // Main rides with the car, as the file of an earlier session left it.
    writePanelFile(
        "vr_main_config.txt",
        "mode=car\r\nscale=1\r\npx=0.1\r\npy=0\r\npz=-0.6\r\nqx=0\r\nqy=0\r\nqz=0\r\n"
        "qw=1\r\ncar_px=0\r\ncar_py=0\r\ncar_pz=-0.6\r\ncar_qx=0\r\ncar_qy=0\r\ncar_qz=0\r\n"
        "car_qw=1\r\nfix_px=0.1\r\nfix_py=0\r\nfix_pz=0\r\nfix_qx=0\r\nfix_qy=0\r\n"
        "fix_qz=0\r\nfix_qw=1\r\n");
    Publisher telemetry("tidewright_telemetry_publisher.exe", "--still 0,0,0.25",
                        telemetry_layout::regionName);
    Publisher pictures("tidewright_frame_publisher.exe",
                       "--main 800x450 --inputs 640x360 --keep-place",
                       frame_source::inputsRegionName);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // Without the validation layer: once detached itself it passes nothing on, which would hide
    // a call of ours from the headset.
    const ProgramRun simulator =
        run("\"" + std::string(self) + "\" --exit-child", {{"XR_ENABLE_API_LAYERS", ""}}, 60000);
    ASSERT_TRUE(simulator.finished) << simulator.output;
    EXPECT_EQ(simulator.exitCode, 0u) << simulator.output;
    const size_t began = simulator.output.find("exit began ");
    ASSERT_NE(began, std::string::npos) << simulator.output;
    const double exitSeconds =
        double(simulator.exitTime -
               std::strtoull(simulator.output.c_str() + began + 11, nullptr, 10)) *
        1e-7;
    EXPECT_LT(exitSeconds, 5.0) << "seconds from ExitProcess to the end of the process";
    std::printf("the process ended %.3f s after ExitProcess\n", exitSeconds);

    const std::vector<std::string> log = logSince();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
              (std::vector<std::string>{
                  "=== Tidewright_VR.dll DESCARGANDOSE ===", "SAVE[0]: guardado (modo car)",
                  "SAVE[1]: guardado (modo world)"}));
    const std::string main = readFile(dataFolder() + "\\vr_main_config.txt");
    EXPECT_EQ(main.rfind("mode=car\r\n", 0), 0u);
    EXPECT_EQ(std::count(main.begin(), main.end(), '\n'), 23) << "the car fix kept";
    const std::string inputs = readFile(dataFolder() + "\\vr_inputs_config.txt");
    EXPECT_EQ(inputs.rfind("mode=world\r\n", 0), 0u);
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), '\n'), 9);

    // What the headset saw once the exit had begun: no call, and the context as it was.
    const HeadsetRecord seen = headset();
    EXPECT_EQ(seen.starting("exit-call"), std::vector<std::string>{});
    const std::vector<std::string> atExit = seen.starting("at-exit");
    ASSERT_EQ(atExit.size(), 1u) << "the session the process ended with";
    int now = -1, before = -2;
    std::sscanf(atExit[0].c_str(), "session %*u context-references=%d at-last-frame=%d", &now,
                &before);
    EXPECT_EQ(now, before) << atExit[0];
}

// The headset alone, with nothing between it and the application: it refuses what OpenXR
// refuses, with OpenXR's error codes, and writes each refusal down. Without
// that, the clean records of the other tests would prove nothing.
TEST_F(Chain, theHeadsetRefusesWhatOpenXrRefuses) {
    setEnvironment("XR_ENABLE_API_LAYERS", "");
    setEnvironment("DISABLE_TIDEWRIGHT_VR", "1");
    setEnvironment("VIRTUAL_HEADSET_MAX_LAYERS", "2");
    start();
    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
    info.format = app.swapchainFormat;
    info.sampleCount = info.faceCount = info.arraySize = info.mipCount = 1;
    info.width = info.height = 256;
    XrSwapchain untouched = XR_NULL_HANDLE; // no image of it was ever released
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &untouched), XR_SUCCESS);

    XrCompositionLayerQuad good{XR_TYPE_COMPOSITION_LAYER_QUAD};
    good.space = app.local;
    good.subImage.swapchain = app.swapchain; // the application released its images
    good.subImage.imageRect = {{0, 0}, {1024, 1024}};
    good.pose.orientation.w = 1;
    good.pose.position.z = -1;
    good.size = {1, 1};
    struct Case {
        const char* name;
        XrCompositionLayerQuad quad;
        uint32_t count;
        XrResult expected;
    };
    std::vector<Case> cases(5, {"", good, 1, XR_SUCCESS});
    cases[0].name = "a quad as it should be";
    cases[1] = {"a swapchain with no released image", good, 1, XR_ERROR_LAYER_INVALID};
    cases[1].quad.subImage.swapchain = untouched;
    cases[1].quad.subImage.imageRect.extent = {256, 256};
    cases[2] = {"a rect outside the swapchain", good, 1, XR_ERROR_SWAPCHAIN_RECT_INVALID};
    cases[2].quad.subImage.imageRect.offset.x = int32_t(app.swapchainWidth) - 1023;
    cases[3] = {"a space it does not know", good, 1, XR_ERROR_HANDLE_INVALID};
    cases[3].quad.space = reinterpret_cast<XrSpace>(uintptr_t(0xdead));
    cases[4] = {"more layers than its limit", good, 3, XR_ERROR_LAYER_LIMIT_EXCEEDED};
    XrResult previous = XR_SUCCESS;
    for (const Case& c : cases) {
        XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState state{XR_TYPE_FRAME_STATE};
        ASSERT_EQ(xrWaitFrame(app.session, &waitInfo, &state), XR_SUCCESS);
        XrFrameBeginInfo beginInfo{XR_TYPE_FRAME_BEGIN_INFO};
        // A refused frame is still in progress: the next one discards it.
        ASSERT_EQ(xrBeginFrame(app.session, &beginInfo),
                  XR_FAILED(previous) ? XR_FRAME_DISCARDED : XR_SUCCESS)
            << c.name;
        const std::vector<const XrCompositionLayerBaseHeader*> layers(
            c.count, reinterpret_cast<const XrCompositionLayerBaseHeader*>(&c.quad));
        XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
        end.displayTime = state.predictedDisplayTime;
        end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
        end.layerCount = c.count;
        end.layers = layers.data();
        previous = xrEndFrame(app.session, &end);
        EXPECT_EQ(previous, c.expected) << c.name;
    }

    // The image rules: at most every image acquired, a wait for an acquired image, one waited
    // image at a time, a release of a waited one.
    XrSwapchainImageAcquireInfo acquire{XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO};
    XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO};
    wait.timeout = XR_INFINITE_DURATION;
    XrSwapchainImageReleaseInfo release{XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO};
    uint32_t index = 0;
    EXPECT_EQ(xrReleaseSwapchainImage(untouched, &release), XR_ERROR_CALL_ORDER_INVALID);
    EXPECT_EQ(xrWaitSwapchainImage(untouched, &wait), XR_ERROR_CALL_ORDER_INVALID);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(xrAcquireSwapchainImage(untouched, &acquire, &index), XR_SUCCESS);
    }
    EXPECT_EQ(xrAcquireSwapchainImage(untouched, &acquire, &index), XR_ERROR_CALL_ORDER_INVALID);
    EXPECT_EQ(xrWaitSwapchainImage(untouched, &wait), XR_SUCCESS);
    EXPECT_EQ(xrWaitSwapchainImage(untouched, &wait), XR_ERROR_CALL_ORDER_INVALID);
    EXPECT_EQ(xrReleaseSwapchainImage(untouched, &release), XR_SUCCESS);
    xrDestroySwapchain(untouched);
    stop();
    refusalsExpected = 4 + 4;
    const std::vector<std::string> errors = headset().errors();
    ASSERT_EQ(errors.size(), refusalsExpected);
    EXPECT_NE(errors[0].find("xrEndFrame -23 layer 0: swapchain #"), std::string::npos)
        << errors[0];
    EXPECT_NE(errors[1].find("xrEndFrame -25 layer 0: rect "), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("xrEndFrame -12 layer 0: unknown space"), std::string::npos)
        << errors[2];
    EXPECT_EQ(errors[3], "xrEndFrame -24 3 layers, the limit is 2");
}

// The headset alone again, on the simulator's projection with depth: a depth info that breaks
// one of XR_KHR_composition_layer_depth's rules is refused with OpenXR's code and written down.
TEST_F(Chain, theHeadsetRefusesADepthInfoThatOpenXrRefuses) {
    setEnvironment("XR_ENABLE_API_LAYERS", "");
    setEnvironment("DISABLE_TIDEWRIGHT_VR", "1");
    start();
    frames(3);
    ASSERT_NE(app.depthSwapchain, XR_NULL_HANDLE);
    struct Case {
        const char* name;
        void (*change)(XrCompositionLayerDepthInfoKHR&, const XrApp&);
        XrResult expected;
    };
    const Case cases[] = {
        {"as the application made it", [](XrCompositionLayerDepthInfoKHR&, const XrApp&) {},
         XR_SUCCESS},
        {"nearZ equal to farZ",
         [](XrCompositionLayerDepthInfoKHR& d, const XrApp&) { d.nearZ = d.farZ; },
         XR_ERROR_VALIDATION_FAILURE},
        {"minDepth above maxDepth",
         [](XrCompositionLayerDepthInfoKHR& d, const XrApp&) {
             d.minDepth = 1.0f, d.maxDepth = 0.5f;
         },
         XR_ERROR_VALIDATION_FAILURE},
        {"the colour swapchain as depth",
         [](XrCompositionLayerDepthInfoKHR& d, const XrApp& a) {
             d.subImage.swapchain = a.swapchain;
         },
         XR_ERROR_VALIDATION_FAILURE},
        {"a rect outside the depth swapchain",
         [](XrCompositionLayerDepthInfoKHR& d, const XrApp&) {
             d.subImage.imageRect.offset.x += 1;
         },
         XR_ERROR_SWAPCHAIN_RECT_INVALID},
    };
    // A refused frame stays in progress: the next xrBeginFrame discards it.
    bool lastRefused = false;
    for (const Case& c : cases) {
        XrCompositionLayerProjectionView views[2] = {app.views[0], app.views[1]};
        XrCompositionLayerDepthInfoKHR depths[2] = {app.depthInfos[0], app.depthInfos[1]};
        c.change(depths[1], app);
        views[0].next = &depths[0];
        views[1].next = &depths[1];
        XrCompositionLayerProjection projection{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
        projection.space = app.local;
        projection.viewCount = 2;
        projection.views = views;
        const XrCompositionLayerBaseHeader* layers[] = {
            reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection)};
        XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState state{XR_TYPE_FRAME_STATE};
        ASSERT_EQ(xrWaitFrame(app.session, &waitInfo, &state), XR_SUCCESS);
        XrFrameBeginInfo beginInfo{XR_TYPE_FRAME_BEGIN_INFO};
        ASSERT_EQ(xrBeginFrame(app.session, &beginInfo),
                  lastRefused ? XR_FRAME_DISCARDED : XR_SUCCESS);
        XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
        end.displayTime = state.predictedDisplayTime;
        end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
        end.layerCount = 1;
        end.layers = layers;
        EXPECT_EQ(xrEndFrame(app.session, &end), c.expected) << c.name;
        lastRefused = XR_FAILED(c.expected);
    }
    stop();
    refusalsExpected = 4;
    for (const std::string& error : headset().errors()) {
        EXPECT_NE(error.find("layer 0: view 1: "), std::string::npos) << error;
    }
}

// What the conformance suite found the headset answering otherwise than OpenXR says, asked
// through the loader with nothing between: every core function there, names of the registry,
// a system id of none refused, a static swapchain of one image, typeless textures.
TEST_F(Chain, theHeadsetAnswersWhatTheConformanceSuiteAsksAsOpenXrSays) {
    setEnvironment("XR_ENABLE_API_LAYERS", "");
    setEnvironment("DISABLE_TIDEWRIGHT_VR", "1");
    start();
    PFN_xrGetReferenceSpaceBoundsRect boundsOf = nullptr;
    ASSERT_EQ(xrGetInstanceProcAddr(app.instance, "xrGetReferenceSpaceBoundsRect",
                                    reinterpret_cast<PFN_xrVoidFunction*>(&boundsOf)),
              XR_SUCCESS);
    ASSERT_NE(boundsOf, nullptr);
    XrExtent2Df bounds{-1, -1};
    EXPECT_EQ(boundsOf(app.session, XR_REFERENCE_SPACE_TYPE_STAGE, &bounds), XR_SUCCESS);
    EXPECT_GT(bounds.width, 0.0f);
    EXPECT_GT(bounds.height, 0.0f);
    EXPECT_EQ(boundsOf(app.session, XR_REFERENCE_SPACE_TYPE_LOCAL, &bounds),
              XR_SPACE_BOUNDS_UNAVAILABLE);
    EXPECT_EQ(bounds.width, 0.0f);
    EXPECT_EQ(bounds.height, 0.0f);

    char name[XR_MAX_STRUCTURE_NAME_SIZE] = {};
    EXPECT_EQ(xrResultToString(app.instance, XR_ERROR_PATH_FORMAT_INVALID, name), XR_SUCCESS);
    EXPECT_STREQ(name, "XR_ERROR_PATH_FORMAT_INVALID");
    EXPECT_EQ(xrResultToString(app.instance, XrResult(0x7ffffffe), name), XR_SUCCESS);
    EXPECT_STREQ(name, "XR_UNKNOWN_SUCCESS_2147483646");
    EXPECT_EQ(xrStructureTypeToString(app.instance, XR_TYPE_FRAME_STATE, name), XR_SUCCESS);
    EXPECT_STREQ(name, "XR_TYPE_FRAME_STATE");

    XrSystemProperties properties{XR_TYPE_SYSTEM_PROPERTIES};
    EXPECT_EQ(xrGetSystemProperties(app.instance, XR_NULL_SYSTEM_ID, &properties),
              XR_ERROR_SYSTEM_INVALID);

    XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
    info.usageFlags = XR_SWAPCHAIN_USAGE_SAMPLED_BIT | XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
    info.format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    info.sampleCount = info.faceCount = info.arraySize = info.mipCount = 1;
    info.width = info.height = 64;
    info.createFlags = XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT;
    XrSwapchain still = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateSwapchain(app.session, &info, &still), XR_SUCCESS);
    uint32_t count = 0;
    EXPECT_EQ(xrEnumerateSwapchainImages(still, 0, &count, nullptr), XR_SUCCESS);
    EXPECT_EQ(count, 1u);
    XrSwapchainImageD3D11KHR image{XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR};
    ASSERT_EQ(xrEnumerateSwapchainImages(still, 1, &count,
                                         reinterpret_cast<XrSwapchainImageBaseHeader*>(&image)),
              XR_SUCCESS);
    D3D11_TEXTURE2D_DESC desc{};
    image.texture->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_TYPELESS) << "a typeless texture behind sRGB";
    xrDestroySwapchain(still);
    stop();
    refusalsExpected = 1;
    const std::vector<std::string> errors = headset().errors();
    ASSERT_EQ(errors.size(), refusalsExpected);
    EXPECT_NE(errors[0].find("xrGetSystemProperties -"), std::string::npos) << errors[0];
}

// What an ordinary application asks of the controllers, answered as OpenXR says: the calls it
// may not make refused with their codes, the others with the simple controllers' answers.
TEST_F(Chain, theHeadsetsActionsAnswerAndRefuseAsOpenXrSays) {
    setEnvironment("XR_ENABLE_API_LAYERS", "");
    setEnvironment("DISABLE_TIDEWRIGHT_VR", "1");
    start();
    const auto path = [&](const char* text) {
        XrPath made = XR_NULL_PATH;
        EXPECT_EQ(xrStringToPath(app.instance, text, &made), XR_SUCCESS) << text;
        return made;
    };
    const XrPath left = path("/user/hand/left"), right = path("/user/hand/right");
    const XrPath hands[] = {left, right};
    XrPath bad = XR_NULL_PATH;
    EXPECT_EQ(xrStringToPath(app.instance, "/user/hand/left/", &bad), XR_ERROR_PATH_FORMAT_INVALID);
    char text[64] = {};
    uint32_t length = 0;
    EXPECT_EQ(xrPathToString(app.instance, right, sizeof text, &length, text), XR_SUCCESS);
    EXPECT_STREQ(text, "/user/hand/right");
    EXPECT_EQ(length, 17u);
    EXPECT_EQ(xrPathToString(app.instance, 9999, sizeof text, &length, text),
              XR_ERROR_PATH_INVALID);

    XrActionSetCreateInfo setInfo{XR_TYPE_ACTION_SET_CREATE_INFO};
    std::strcpy(setInfo.actionSetName, "driving");
    std::strcpy(setInfo.localizedActionSetName, "Driving");
    XrActionSet set = XR_NULL_HANDLE, twin = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateActionSet(app.instance, &setInfo, &set), XR_SUCCESS);
    EXPECT_EQ(xrCreateActionSet(app.instance, &setInfo, &twin), XR_ERROR_NAME_DUPLICATED);
    const auto action = [&](const char* name, XrActionType type, XrAction* made) {
        XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
        std::strcpy(info.actionName, name);
        std::strcpy(info.localizedActionName, name);
        info.actionType = type;
        info.countSubactionPaths = 2;
        info.subactionPaths = hands;
        return xrCreateAction(set, &info, made);
    };
    XrAction select = XR_NULL_HANDLE, hand = XR_NULL_HANDLE, buzz = XR_NULL_HANDLE;
    ASSERT_EQ(action("select", XR_ACTION_TYPE_BOOLEAN_INPUT, &select), XR_SUCCESS);
    ASSERT_EQ(action("hand", XR_ACTION_TYPE_POSE_INPUT, &hand), XR_SUCCESS);
    ASSERT_EQ(action("buzz", XR_ACTION_TYPE_VIBRATION_OUTPUT, &buzz), XR_SUCCESS);

    const auto suggest = [&](const char* profile, std::vector<XrActionSuggestedBinding> bindings) {
        XrInteractionProfileSuggestedBinding suggested{
            XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
        suggested.interactionProfile = path(profile);
        suggested.countSuggestedBindings = uint32_t(bindings.size());
        suggested.suggestedBindings = bindings.data();
        return xrSuggestInteractionProfileBindings(app.instance, &suggested);
    };
    const char* simple = "/interaction_profiles/khr/simple_controller";
    EXPECT_EQ(suggest("/interaction_profiles/acme/wand",
                      {{select, path("/user/hand/left/input/select/click")}}),
              XR_ERROR_PATH_UNSUPPORTED);
    EXPECT_EQ(suggest(simple, {{select, path("/user/hand/left/input/trigger/value")}}),
              XR_ERROR_PATH_UNSUPPORTED);
    ASSERT_EQ(suggest(simple, {{select, path("/user/hand/left/input/select/click")},
                               {select, path("/user/hand/right/input/select/click")},
                               {hand, path("/user/hand/left/input/grip/pose")},
                               {buzz, path("/user/hand/right/output/haptic")}}),
              XR_SUCCESS);

    XrActionSpaceCreateInfo spaceInfo{XR_TYPE_ACTION_SPACE_CREATE_INFO};
    spaceInfo.action = hand;
    spaceInfo.subactionPath = left;
    spaceInfo.poseInActionSpace.orientation.w = 1;
    XrSpace leftHand = XR_NULL_HANDLE, wrong = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateActionSpace(app.session, &spaceInfo, &leftHand), XR_SUCCESS);
    spaceInfo.action = select;
    EXPECT_EQ(xrCreateActionSpace(app.session, &spaceInfo, &wrong), XR_ERROR_ACTION_TYPE_MISMATCH);

    XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
    get.action = select;
    XrActionStateBoolean pressed{XR_TYPE_ACTION_STATE_BOOLEAN};
    EXPECT_EQ(xrGetActionStateBoolean(app.session, &get, &pressed),
              XR_ERROR_ACTIONSET_NOT_ATTACHED);
    XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
    attach.countActionSets = 1;
    attach.actionSets = &set;
    ASSERT_EQ(xrAttachSessionActionSets(app.session, &attach), XR_SUCCESS);
    EXPECT_EQ(xrAttachSessionActionSets(app.session, &attach),
              XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    XrAction late = XR_NULL_HANDLE;
    EXPECT_EQ(action("late", XR_ACTION_TYPE_FLOAT_INPUT, &late),
              XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);
    EXPECT_EQ(suggest(simple, {{select, path("/user/hand/left/input/menu/click")}}),
              XR_ERROR_ACTIONSETS_ALREADY_ATTACHED);

    // Before the first sync nothing is bound; after it the simple controllers are.
    XrInteractionProfileState profile{XR_TYPE_INTERACTION_PROFILE_STATE};
    ASSERT_EQ(xrGetCurrentInteractionProfile(app.session, left, &profile), XR_SUCCESS);
    EXPECT_EQ(profile.interactionProfile, XR_NULL_PATH);
    XrActiveActionSet active{set, XR_NULL_PATH};
    XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
    sync.countActiveActionSets = 1;
    sync.activeActionSets = &active;
    ASSERT_EQ(xrSyncActions(app.session, &sync), XR_SUCCESS);
    ASSERT_EQ(xrGetCurrentInteractionProfile(app.session, left, &profile), XR_SUCCESS);
    EXPECT_EQ(profile.interactionProfile, path(simple));
    EXPECT_EQ(xrGetCurrentInteractionProfile(app.session, path("/user/hand/left/input"), &profile),
              XR_ERROR_PATH_UNSUPPORTED);
    app.frame(); // the interaction profile's event reaches the application among the others

    ASSERT_EQ(xrGetActionStateBoolean(app.session, &get, &pressed), XR_SUCCESS);
    EXPECT_TRUE(pressed.isActive);
    EXPECT_FALSE(pressed.currentState);
    XrActionStateFloat amount{XR_TYPE_ACTION_STATE_FLOAT};
    EXPECT_EQ(xrGetActionStateFloat(app.session, &get, &amount), XR_ERROR_ACTION_TYPE_MISMATCH);
    get.subactionPath = path("/user/head");
    EXPECT_EQ(xrGetActionStateBoolean(app.session, &get, &pressed), XR_ERROR_PATH_UNSUPPORTED);
    get.action = hand;
    get.subactionPath = right; // the right grip was never bound
    XrActionStatePose pose{XR_TYPE_ACTION_STATE_POSE};
    ASSERT_EQ(xrGetActionStatePose(app.session, &get, &pose), XR_SUCCESS);
    EXPECT_FALSE(pose.isActive);

    XrSpaceLocation located{XR_TYPE_SPACE_LOCATION};
    XrFrameState state{XR_TYPE_FRAME_STATE};
    XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
    ASSERT_EQ(xrWaitFrame(app.session, &waitInfo, &state), XR_SUCCESS);
    ASSERT_EQ(xrLocateSpace(leftHand, app.local, state.predictedDisplayTime, &located), XR_SUCCESS);
    EXPECT_EQ(located.locationFlags & XR_SPACE_LOCATION_POSITION_TRACKED_BIT,
              XR_SPACE_LOCATION_POSITION_TRACKED_BIT);
    EXPECT_LT(located.pose.position.x, 0.0f) << "the left hand, left of the eyes";
    XrFrameBeginInfo beginInfo{XR_TYPE_FRAME_BEGIN_INFO};
    ASSERT_EQ(xrBeginFrame(app.session, &beginInfo), XR_SUCCESS);
    XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
    end.displayTime = state.predictedDisplayTime;
    end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
    ASSERT_EQ(xrEndFrame(app.session, &end), XR_SUCCESS);

    XrBoundSourcesForActionEnumerateInfo sourcesOf{XR_TYPE_BOUND_SOURCES_FOR_ACTION_ENUMERATE_INFO};
    sourcesOf.action = select;
    XrPath sources[4] = {};
    uint32_t count = 0;
    ASSERT_EQ(xrEnumerateBoundSourcesForAction(app.session, &sourcesOf, 4, &count, sources),
              XR_SUCCESS);
    ASSERT_EQ(count, 2u);
    XrInputSourceLocalizedNameGetInfo nameOf{XR_TYPE_INPUT_SOURCE_LOCALIZED_NAME_GET_INFO};
    nameOf.sourcePath = sources[0];
    nameOf.whichComponents = XR_INPUT_SOURCE_LOCALIZED_NAME_USER_PATH_BIT |
                             XR_INPUT_SOURCE_LOCALIZED_NAME_INTERACTION_PROFILE_BIT |
                             XR_INPUT_SOURCE_LOCALIZED_NAME_COMPONENT_BIT;
    char name[128] = {};
    ASSERT_EQ(xrGetInputSourceLocalizedName(app.session, &nameOf, sizeof name, &length, name),
              XR_SUCCESS);
    EXPECT_STREQ(name, "Left Hand Khronos Simple Controller Select Click");

    XrHapticActionInfo haptic{XR_TYPE_HAPTIC_ACTION_INFO};
    haptic.action = buzz;
    XrHapticVibration vibration{XR_TYPE_HAPTIC_VIBRATION};
    vibration.duration = XR_MIN_HAPTIC_DURATION;
    vibration.amplitude = 0.5f;
    EXPECT_EQ(xrApplyHapticFeedback(app.session, &haptic,
                                    reinterpret_cast<const XrHapticBaseHeader*>(&vibration)),
              XR_SUCCESS);
    haptic.action = select;
    EXPECT_EQ(xrStopHapticFeedback(app.session, &haptic), XR_ERROR_ACTION_TYPE_MISMATCH);

    xrDestroySpace(leftHand);
    EXPECT_EQ(xrDestroyActionSet(set), XR_SUCCESS);
    EXPECT_EQ(xrDestroyAction(select), XR_ERROR_HANDLE_INVALID) << "gone with its set";
    stop();
    // Each refusal in the record, with its code, in the order made.
    const char* const refused[] = {
        "xrStringToPath -21 ",                      // XR_ERROR_PATH_FORMAT_INVALID
        "xrPathToString -19 ",                      // XR_ERROR_PATH_INVALID
        "xrCreateActionSet -44 ",                   // XR_ERROR_NAME_DUPLICATED
        "xrSuggestInteractionProfileBindings -22 ", // XR_ERROR_PATH_UNSUPPORTED
        "xrSuggestInteractionProfileBindings -22 ",
        "xrCreateActionSpace -27 ",       // XR_ERROR_ACTION_TYPE_MISMATCH
        "xrGetActionStateBoolean -46 ",   // XR_ERROR_ACTIONSET_NOT_ATTACHED
        "xrAttachSessionActionSets -47 ", // XR_ERROR_ACTIONSETS_ALREADY_ATTACHED
        "xrCreateAction -47 ",
        "xrSuggestInteractionProfileBindings -47 ",
        "xrGetCurrentInteractionProfile -22 ",
        "xrGetActionStateFloat -27 ",
        "xrGetActionStateBoolean -22 ",
        "xrStopHapticFeedback -27 ",
        "xrDestroyAction -12 ", // XR_ERROR_HANDLE_INVALID
    };
    const std::vector<std::string> errors = headset().errors();
    refusalsExpected = std::size(refused);
    ASSERT_EQ(errors.size(), refusalsExpected);
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].rfind(refused[i], 0), 0u) << errors[i];
    }
    EXPECT_EQ(headset().starting("session").size(), 4u)
        << "created, attached, bound to the simple controllers and destroyed";
}

// A compositor that keeps the images it was given for 40 ms, three frames and a bit, so that the
// layer's 5 ms wait for the image it acquired times out: the panel sits that frame out, the
// layer waits for the same image again in the next frame, and no rule is broken on the way.
// The application shows one still image, so it never waits on the compositor itself.
TEST_F(Chain, aHeadsetThatKeepsItsImagesLongerThanTheWaitBreaksNoRule) {
    setEnvironment("VIRTUAL_HEADSET_IMAGE_HOLD_MS", "40");
    app.stillImage = true;
    start();
    frames(90);
    stop();
    setEnvironment("VIRTUAL_HEADSET_IMAGE_HOLD_MS", "");
    const std::vector<std::string> changes = headset().starting("frame");
    const auto withPanels = std::count_if(changes.begin(), changes.end(), [](const std::string& f) {
        return f.find(" layers=3 ") != std::string::npos;
    });
    const auto oneSatOut = std::count_if(changes.begin(), changes.end(), [](const std::string& f) {
        return f.find(" layers=2 ") != std::string::npos;
    });
    EXPECT_GE(oneSatOut, 2) << "a panel whose wait timed out sits the frame out";
    EXPECT_GE(withPanels, 2) << "and comes back";
}

TEST_F(Chain, underALowLayerLimitInputsStaysOutAndNoFrameFails) {
    setEnvironment("VIRTUAL_HEADSET_MAX_LAYERS", "3");
    app.projectionLayers = 2;
    start();
    frames(20);
    EXPECT_TRUE(logged("AVISO: Panel[1] omitido: el runtime admite 3 capas por frame."));
    EXPECT_EQ(headset().mostLayers(), 3);
    EXPECT_EQ(app.lastEndFrame, XR_SUCCESS);
    stop();
}

// Four panels, two of them from publishers of their own, on runtimes whose limit leaves some of
// them out: the application's layers first, then Main, Inputs and panels 3 and 4 in order, as
// many as fit, each left out said once; the frames the application loses, at most the one in
// which a runtime that counts a layer of its own showed it to be so.
struct FourPanelsCase {
    const char* what;
    const char* variable;
    const char* value;
    uint32_t projectionLayers;
    std::vector<const char*> quadsFitting; // the sizes, in order, of the panels' quads that fit
    std::vector<const char*> leftOut;      // the lines of the panels left out
    int framesRefused;
};

void PrintTo(const FourPanelsCase& c, std::ostream* out) {
    *out << c.what;
}

class FourPanels : public Chain, public ::testing::WithParamInterface<FourPanelsCase> {};

TEST_P(FourPanels, underALowLimitTheLaterPanelsStayOutAndAtMostOneFrameIsLost) {
    const FourPanelsCase& c = GetParam();
    setEnvironment(c.variable, c.value);
    app.projectionLayers = c.projectionLayers;
    Publisher both("tidewright_frame_publisher.exe", "--main 800x450 --inputs 512x384",
                   frame_source::inputsRegionName);
    Publisher third("tidewright_frame_publisher.exe", "--panel 3 --size 320x200 --keep-place",
                    frame_source::extraRegionNames[0]);
    Publisher fourth("tidewright_frame_publisher.exe", "--panel 4 --size 240x160 --keep-place",
                     frame_source::extraRegionNames[1]);
    start();
    int lost = 0;
    for (int i = 0; i < 40; ++i) {
        lost += app.frame() == XR_SUCCESS ? 0 : 1;
    }
    stop();
    EXPECT_EQ(lost, 0) << "the application's own frames";
    const HeadsetRecord seen = headset();
    int refused = 0;
    for (const std::string& frame : seen.starting("frame")) {
        refused += frame.ends_with(" refused") ? 1 : 0;
    }
    EXPECT_EQ(refused, c.framesRefused);
    std::string expected;
    for (const char* size : c.quadsFitting) {
        expected += std::string(" ") + size;
    }
    std::string quads;
    const std::string last = seen.starting("frame").back();
    for (size_t at = last.find("quad(#"); at != std::string::npos;
         at = last.find("quad(#", at + 1)) {
        const size_t size = last.find(' ', at) + 1;
        quads += " " + last.substr(size, last.find(')', at) - size);
    }
    EXPECT_EQ(quads, expected) << last;
    const std::vector<std::string> log = logSince();
    for (const char* line : c.leftOut) {
        EXPECT_EQ(std::count(log.begin(), log.end(), std::string(line)), 1) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runtimes, FourPanels,
    ::testing::Values(
        FourPanelsCase{"a limit of 3",
                       "VIRTUAL_HEADSET_MAX_LAYERS",
                       "3",
                       1,
                       {"800x450", "512x384"},
                       {"AVISO: Panel[2] omitido: el runtime admite 3 capas por frame.",
                        "AVISO: Panel[3] omitido: el runtime admite 3 capas por frame."},
                       0},
        FourPanelsCase{"pimax, its guardian counted",
                       "VIRTUAL_HEADSET_PROFILE",
                       "pimax",
                       12,
                       {"800x450", "512x384", "320x200"},
                       {"AVISO: el runtime rechazo un frame de 16 capas aunque admite 16; desde "
                        "ahora se usan 15.",
                        "AVISO: Panel[3] omitido: el runtime admite 15 capas por frame."},
                       1}),
    [](const auto& instance) {
        return std::string(instance.param.variable == std::string("VIRTUAL_HEADSET_MAX_LAYERS")
                               ? "limit3"
                               : "pimax");
    });

// Wine's d3d12 runs on a Vulkan driver; where it finds none, the Direct3D 12 cases say why and
// skip. Empty where there is a device.
const std::string& noDirect3D12Device() {
    static const std::string missing = [] {
        std::string why = whyNoDirect3D12Device();
        if (!why.empty()) {
            std::printf("%s; the Direct3D 12 evenings are skipped.\n", why.c_str());
        }
        return why;
    }();
    return missing;
}

// The runtimes drivers use, as the headset's profiles play them: an evening of the driver's,
// through the loader and the validation layer, in which no rule is broken, both panels are in
// every frame where they should be, and the panels show the published colours wherever the
// runtime offers an sRGB format of 8 bits a channel; on Direct3D 11, the simulator's renderer
// today, and on Direct3D 12, its next.
struct ProfileCase {
    const char* profile;
    const char* formatLine;
    Graphics graphics = Graphics::d3d11;
};

void PrintTo(const ProfileCase& c, std::ostream* out) {
    *out << c.profile << (c.graphics == Graphics::d3d12 ? " on D3D12" : " on D3D11");
}

class Profiles : public Chain, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(Profiles, aDriversEveningBreaksNoRuleAndShowsBothPanelsInTheirColours) {
    const ProfileCase& c = GetParam();
    const bool d3d12 = c.graphics == Graphics::d3d12;
    if (d3d12 && !noDirect3D12Device().empty()) {
        GTEST_SKIP() << noDirect3D12Device();
    }
    setEnvironment("VIRTUAL_HEADSET_PROFILE", c.profile);
    app.graphics = c.graphics;
    Publisher telemetry("tidewright_telemetry_publisher.exe", "--still -0.5,0.6,-0.1",
                        telemetry_layout::regionName);
    auto pictures = std::make_unique<Publisher>(
        "tidewright_frame_publisher.exe",
        "--main 800x450 --inputs 512x384 --grey-ramp --keep-place", frame_source::inputsRegionName);
    std::map<uint64_t, uint64_t> offsets; // the application's frames before each session's
    std::vector<FrameWindow> onePanelHidden;
    const auto beginSession = [&] {
        ASSERT_TRUE(app.createSession()) << app.failure;
        offsets[uint64_t(app.session)] = app.frames;
        ASSERT_TRUE(app.runUntilFocused()) << app.failure;
    };
    // What the headset and the layer hold on the application's device: on Direct3D 12 every
    // list, fence, buffer and texture of theirs counts.
    const auto references = [&] {
        return d3d12 ? deviceReferences(app.device12.device) : contextReferences(app.device);
    };
    ASSERT_TRUE(app.createInstance()) << app.failure;
    beginSession();
    frames(60);
    pictures = std::make_unique<Publisher>("tidewright_frame_publisher.exe",
                                           "--main 640x360 --inputs 512x384 --grey-ramp "
                                           "--keep-place",
                                           frame_source::inputsRegionName);
    frames(60); // Main follows its picture's new size
    // The active panel lasts as long as the process, and a loader may keep the layer loaded
    // from an earlier test: Main is made active by hiding and showing it.
    onePanelHidden.push_back({app.frames, 0});
    shortcut('P');
    frames(5);
    shortcut('P');
    onePanelHidden.back().last = app.frames;
    frames(5);
    shortcut('C'); // Main recentred in front of the eyes, clear of Inputs
    EXPECT_TRUE(logged("PANEL[0] RECENTRADO."));
    frames(30);
    onePanelHidden.push_back({app.frames, 0});
    shortcut('I');
    frames(20);
    shortcut('I');
    onePanelHidden.back().last = app.frames;
    frames(20);
    stop();
    const ULONG afterOne = references();
    beginSession(); // the simulator's next session, its frames driven from two threads
    app.framesOnTwoThreads(120);
    EXPECT_GT(references(), afterOne) << "the headset's and the layer's, while the session runs";
    stop();
    EXPECT_EQ(references(), afterOne) << "the second session gives back all it took";

    EXPECT_TRUE(logged(d3d12 ? "D3D12 device capturado." : "D3D11 device capturado."));
    EXPECT_TRUE(logged(c.formatLine));
    const HeadsetRecord seen = headset();
    for (const std::string& quirk : seen.starting("scripted")) {
        // What the runtime refuses of its own making: SteamVR's negative display times.
        EXPECT_NE(quirk.find("the negative display time it predicted"), std::string::npos) << quirk;
    }
    const Coverage coverage = panelCoverage(seen, offsets, onePanelHidden);
    EXPECT_GT(coverage.expected, 400u);
    EXPECT_EQ(coverage.missing, coverage.explained)
        << coverage.missing << " quads missing, " << coverage.explained << " explained";
    std::printf("profile %s on %s: %llu frames, %llu quads due, %llu missing, all explained: "
                "%s; %zu refusals of the runtime's own, %zu broken rules\n",
                c.profile, d3d12 ? "D3D12" : "D3D11", (unsigned long long)seen.framesReceived(),
                (unsigned long long)coverage.expected, (unsigned long long)coverage.missing,
                coverage.missing == coverage.explained ? "yes" : "no",
                seen.starting("scripted").size(), seen.errors().size());
    // Every profile here lists an sRGB format the panels can take.
    const RampSeen ramp = rampAsShown(record);
    ASSERT_EQ(ramp.failure, "");
    for (int band = 0; band < 9; ++band) {
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(ramp.bands[size_t(band)][size_t(channel)], rampLevels[band], 2)
                << "grey " << rampLevels[band];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runtimes, Profiles,
    ::testing::Values(
        ProfileCase{"generic", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        ProfileCase{"steamvr", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        ProfileCase{"meta", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        ProfileCase{"wmr", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        ProfileCase{"vdxr", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        ProfileCase{"pimax", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        ProfileCase{"monado", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        ProfileCase{"varjo", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        ProfileCase{"rgba", "Formato de swapchain: 29 (R8G8B8A8_UNORM_SRGB), el runtime no "
                            "ofrece 91 ni 87."},
        // On Direct3D 12: the sRGB BGRA format in typeless and in typed images, and the RGBA
        // pair's swap in the one copy.
        ProfileCase{"generic", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB).", Graphics::d3d12},
        ProfileCase{"steamvr", "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB).", Graphics::d3d12},
        ProfileCase{"rgba",
                    "Formato de swapchain: 29 (R8G8B8A8_UNORM_SRGB), el runtime no "
                    "ofrece 91 ni 87.",
                    Graphics::d3d12}),
    [](const ::testing::TestParamInfo<ProfileCase>& param) {
        return std::string(param.param.profile) +
               (param.param.graphics == Graphics::d3d12 ? "_d3d12" : "");
    });

// The application's own invalid frames, as the conformance suite submits them, on each kind of
// runtime: refused with the panels and again without, they are the application's, which gets
// the runtime's own answer; nothing counts against the panels, and they stay, however many come.
TEST_P(Profiles, theApplicationsOwnInvalidFramesNeverHideThePanels) {
    const ProfileCase& c = GetParam();
    if (c.graphics == Graphics::d3d12) {
        GTEST_SKIP() << "a frame's verdict does not depend on the graphics API";
    }
    setEnvironment("VIRTUAL_HEADSET_PROFILE", c.profile);
    start();
    frames(5);
    app.invalidPoseEvery = 2;
    uint64_t refused = 0;
    for (int i = 0; i < 40; ++i) {
        refused += app.frame() == XR_ERROR_POSE_INVALID ? 1 : 0;
    }
    app.invalidPoseEvery = 0;
    frames(5);
    stop();
    // SteamVR's negative display time may take the place of one.
    EXPECT_GE(refused, 19u) << "more than the 15 after which counted failures hide the panels";
    const std::vector<std::string> errors = headset().errors();
    for (const std::string& error : errors) {
        EXPECT_EQ(error.rfind("xrEndFrame -39 ", 0), 0u) << error;
    }
    EXPECT_GE(errors.size(), refused) << "each with the panels (unless both sat out) and without";
    EXPECT_LE(errors.size(), 2 * refused);
    refusalsExpected = errors.size();
    for (const std::string& line : logSince()) {
        EXPECT_EQ(line.find("xrEndFrame fallo transitorio"), std::string::npos) << line;
        EXPECT_EQ(line.find("xrEndFrame fallo repetido"), std::string::npos) << line;
    }
    EXPECT_TRUE(logged("AVISO: xrEndFrame fallo (codigo -39) por una causa ajena a los paneles; no "
                       "cuenta para ocultarlos."));
    EXPECT_NE(headset().starting("frame").back().find("layers=3 "), std::string::npos)
        << headset().starting("frame").back();
}

// A see-through Main over the application's cockpit, as each kind of runtime composes it:
// SteamVR blends whatever the flags say, VDXR only with the source-alpha flag, the generic
// headset as the flags say, straight or premultiplied. Where Main lies, the headset shows 0.6 of
// its placeholder over 0.4 of the cockpit, mixed in linear light; Inputs, opaque, shows its own
// colour alone.
class SeeThrough : public Chain, public ::testing::WithParamInterface<const char*> {};

float linearOf(int byte) {
    const float c = float(byte) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
int srgbOf(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    return int(std::lround(
        (c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f) * 255.0f));
}

TEST_P(SeeThrough, theCockpitShowsThroughMainAtItsOpacity) {
    setEnvironment("VIRTUAL_HEADSET_PROFILE", GetParam());
    writePanelFile("vr_main_config.txt", std::string("mode=world\r\nscale=1\r\npx=0.04\r\n"
                                                     "py=-0.12\r\npz=-0.55\r\nqx=-0.069756\r\n"
                                                     "qy=0\r\nqz=0\r\nqw=0.997564\r\n"
                                                     "opacity=0.6\r\n"));
    start();
    frames(30);
    stop();
    EXPECT_TRUE(logged("LOAD[0]: config cargada (modo world)"));

    uint32_t width = 0, height = 0, cockpitWidth = 0, cockpitHeight = 0;
    const std::vector<uint8_t> view = readPng(record + "\\view.png", width, height);
    const std::vector<uint8_t> cockpit =
        readPng(record + "\\layer-0.png", cockpitWidth, cockpitHeight);
    ASSERT_FALSE(view.empty());
    ASSERT_FALSE(cockpit.empty());
    std::map<size_t, QuadCorners> corners = quadCorners(headset());
    ASSERT_EQ(corners.count(1), 1u) << "Main in the headset's picture";
    ASSERT_EQ(corners.count(2), 1u) << "Inputs in the headset's picture";
    // Points inside each placeholder's fill, clear of its frame and corners.
    const auto pointOn = [&](size_t layer, float u, float v) {
        const QuadCorners& c = corners[layer];
        return std::pair<int, int>{
            int(c[0] * (1 - u) * (1 - v) + c[2] * u * (1 - v) + c[4] * u * v + c[6] * (1 - u) * v),
            int(c[1] * (1 - u) * (1 - v) + c[3] * u * (1 - v) + c[5] * u * v + c[7] * (1 - u) * v)};
    };
    const int yellow[3] = {240, 224, 16}, sky[3] = {16, 192, 240}; // R, G, B
    int compared = 0, opaqueSeen = 0;
    bool seeThrough = false;
    for (const float u : {0.3f, 0.5f, 0.7f}) {
        for (const float v : {0.3f, 0.5f, 0.7f}) {
            const auto [x, y] = pointOn(1, u, v);
            ASSERT_TRUE(x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height);
            // The cockpit's texel the headset took for this pixel: its picture fills the view.
            const uint32_t cx = std::min(
                cockpitWidth - 1, uint32_t((float(x) + 0.5f) / float(width) * float(cockpitWidth)));
            const uint32_t cy =
                std::min(cockpitHeight - 1,
                         uint32_t((float(y) + 0.5f) / float(height) * float(cockpitHeight)));
            const uint8_t* below = cockpit.data() + (size_t(cy) * cockpitWidth + cx) * 3;
            const uint8_t* seen = view.data() + (size_t(y) * width + size_t(x)) * 3;
            for (int channel = 0; channel < 3; ++channel) {
                const float alpha = 153.0f / 255.0f;
                const int mixed = srgbOf(linearOf(below[channel]) * (1 - alpha) +
                                         linearOf(yellow[channel]) * alpha);
                EXPECT_NEAR(seen[channel], mixed, 2) << "channel " << channel << " at " << x << ","
                                                     << y << ": cockpit " << int(below[channel]);
                // Where the cockpit is near the panel's colour the mix cannot tell.
                seeThrough = seeThrough || std::abs(mixed - yellow[channel]) > 20;
            }
            ++compared;
            const auto [ix, iy] = pointOn(2, u * 0.3f + 0.05f, v);
            if (ix >= 0 && iy >= 0 && uint32_t(ix) < width && uint32_t(iy) < height) {
                const uint8_t* opaque = view.data() + (size_t(iy) * width + size_t(ix)) * 3;
                EXPECT_EQ(std::vector<int>(opaque, opaque + 3), std::vector<int>(sky, sky + 3))
                    << "Inputs at opacity 1 at " << ix << "," << iy;
                ++opaqueSeen;
            }
        }
    }
    EXPECT_EQ(compared, 9);
    EXPECT_GT(opaqueSeen, 0) << "Inputs' left part lies in the headset's picture";
    EXPECT_TRUE(seeThrough) << "the cockpit differs from the panel's colour somewhere";
}

INSTANTIATE_TEST_SUITE_P(Runtimes, SeeThrough, ::testing::Values("generic", "steamvr", "vdxr"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

// A Pimax runtime that counts its guardian against the limit it states: the one frame it refuses
// with an application's 14 layers and both panels shows the application's 14 alone, so the
// application loses no frame, and from then on one panel stays out.
TEST_F(Chain, onAPimaxThatCountsItsGuardianTheApplicationLosesNoFrame) {
    setEnvironment("VIRTUAL_HEADSET_PROFILE", "pimax");
    app.projectionLayers = 14;
    start();
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(app.frame(), XR_SUCCESS);
    }
    stop();
    EXPECT_EQ(app.framesRefused, 0u) << "the frames before FOCUSED too";
    EXPECT_TRUE(logged("AVISO: el runtime rechazo un frame de 16 capas aunque admite 16; desde "
                       "ahora se usan 15."));
    const HeadsetRecord seen = headset();
    int refused = 0;
    for (const std::string& frame : seen.starting("frame")) {
        refused += frame.ends_with(" refused") ? 1 : 0;
    }
    EXPECT_EQ(refused, 1) << "the one submission that had 14 layers, both panels and the guardian";
    EXPECT_EQ(seen.starting("scripted").size(), 1u);
    EXPECT_NE(seen.starting("frame").back().find("layers=15 "), std::string::npos)
        << "Main beside the 14, from then on";
}

// SteamVR 2.14.5's negative display times fail the application's frames, which the panels
// cannot cause: they stay, however many come.
TEST_F(Chain, steamVrsNegativeDisplayTimesNeverHideThePanels) {
    setEnvironment("VIRTUAL_HEADSET_PROFILE", "steamvr");
    setEnvironment("VIRTUAL_HEADSET_NEGATIVE_TIME_EVERY", "10");
    start();
    frames(10 * 18); // past 16 of its negative display times
    stop();
    EXPECT_GE(headset().starting("scripted").size(), 16u);
    EXPECT_TRUE(logged("AVISO: xrEndFrame fallo (codigo -30) por una causa ajena a los paneles; "
                       "no cuenta para ocultarlos."));
    EXPECT_FALSE(logged("xrEndFrame fallo repetido (codigo -30): overlays DESACTIVADOS "
                        "(Ctrl+Shift+P/I para reintentar)."));
    EXPECT_NE(headset().starting("frame").back().find("layers=3 "), std::string::npos);
}

// The simulator's VR toggle: each time the driver leaves VR and comes back, the application
// destroys its instance, and its session with it, and creates both again on the device it keeps.
// Two hundred toggles in one process, with both publishers running, the driver making Main less
// opaque in one car and again in another, and a change of car in between: the process holds as
// many handles after the last toggle as after the first and its memory grows by no session's
// worth, the application's device is given back all the layer took, the headset shows both
// panels in every session, and each car's files hold what the driver set in it.
class Churn : public Chain, public ::testing::WithParamInterface<Graphics> {};

// A module held loaded by the test, so that the loader's unloading of it unloads nothing.
struct Pinned {
    HMODULE module;
    explicit Pinned(const std::string& path) : module(LoadLibraryA(path.c_str())) {}
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    ~Pinned() {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
};

TEST_P(Churn, twoHundredVrTogglesKeepHandlesMemoryAndFilesAsTheyWere) {
    const bool d3d12 = GetParam() == Graphics::d3d12;
    if (d3d12 && !noDirect3D12Device().empty()) {
        GTEST_SKIP() << noDirect3D12Device();
    }
    app.graphics = GetParam();
    setEnvironment("VIRTUAL_HEADSET_PICTURES", "0"); // a picture at each session's end
    // The headset and the validation layer are built with mingw's static runtime, which leaves
    // the record of the thread that used it (a thread handle and an event, and for the
    // validation layer two semaphores) behind at every unload; the loader 1.1.61 unloads both
    // with each instance (measured without the layer: 6 handles a toggle). Held loaded here, what
    // the process gains is the layer's, which that loader still unloads with each instance.
    const Pinned headsetModule(folderOf(setup.headset) + "\\virtual_headset.dll");
    const Pinned validationModule(setup.loader + "\\libXrApiLayer_core_validation.dll");
    ASSERT_NE(headsetModule.module, nullptr);
    ASSERT_NE(validationModule.module, nullptr);
    constexpr int toggles = 200;
    constexpr int settled = 40; // Wine's heap takes the sessions' textures in its first toggles
    const std::string cars[2] = {"porsche992cup", "ferrari296gt3"};
    Publisher pictures("tidewright_frame_publisher.exe",
                       "--main 800x450 --inputs 512x384 --keep-place",
                       frame_source::inputsRegionName);
    auto telemetry = std::make_unique<Publisher>("tidewright_telemetry_publisher.exe",
                                                 "--car " + cars[0], telemetry_layout::regionName);
    std::map<uint64_t, uint64_t> offsets; // the application's frames before each session's
    std::vector<FrameWindow> onePanelHidden;
    std::vector<double> privateBytes, workingSet, handles;
    std::vector<ULONG> references;
    // The loader 1.0.20 leaves the key it reads the active runtime from open at every instance
    // it creates (measured without the layer: a handle a toggle); the layer opens no key.
    int loaderKeys = 0;
    const double began = secondsSinceStart();
    for (int toggle = 0; toggle < toggles; ++toggle) {
        SCOPED_TRACE(toggle);
        if (toggle == toggles / 2) {
            telemetry = std::make_unique<Publisher>(
                "tidewright_telemetry_publisher.exe", "--car " + cars[1],
                telemetry_layout::regionName); // the driver takes another car
        }
        ASSERT_TRUE(app.createInstance()) << app.failure;
        ASSERT_TRUE(app.createSession()) << app.failure;
        offsets[uint64_t(app.session)] = app.frames;
        ASSERT_TRUE(app.runUntilFocused()) << app.failure;
        frames(1); // the panels sit out the session's first frame and show in this one
        if (toggle % (toggles / 2) == 10) {
            // Main made active (a loader that keeps the layer keeps its active panel too), then
            // one step less opaque in the first car, two in the second.
            onePanelHidden.push_back({app.frames, 0});
            shortcut('P');
            shortcut('P');
            onePanelHidden.back().last = app.frames;
            shortcut('D');
            shortcut('O');
            if (toggle > toggles / 2) {
                shortcut('O');
            }
            shortcut('D');
        }
        ASSERT_TRUE(app.endSession()) << app.failure;
        app.destroyInstance();
        // Measured once Wine's D3D11 command thread has caught up: on two busy cores it ran so
        // far behind that what the toggles released was not yet given back (measured: 0.4 and
        // 1.3 MB a toggle without this wait, 6 to 10 KB with it).
        if (!d3d12) {
            EXPECT_TRUE(finishDeviceWork(app.device, 5000));
        }
        const ProcessUsage now = processUsage();
        loaderKeys = registryKeysOpen(L"\\REGISTRY\\MACHINE\\SOFTWARE\\Khronos\\OpenXR\\1");
        privateBytes.push_back(now.privateBytes);
        workingSet.push_back(now.workingSet);
        handles.push_back(now.handles - loaderKeys);
        references.push_back(d3d12 ? deviceReferences(app.device12.device)
                                   : contextReferences(app.device));
    }
    const double took = secondsSinceStart() - began;

    // Per toggle, from the toggles after the heap's first steps: Main's two textures lost at
    // every session add 5 MB (measured), a file mapping lost at every session a handle. On busy
    // cores the heap still steps by 8 MB now and then after them (measured: up to 392 KB a
    // toggle over parts of 40 toggles, where 3 to 29 KB is usual), so the parts are of 20
    // toggles, whose seven growths no three steps tip, and a step in each of four parts stays
    // under the limit.
    const auto settledPart = [&](const std::vector<double>& series) {
        return std::vector<double>(series.begin() + settled, series.end());
    };
    constexpr size_t parts = 8;
    const double memoryGrowth = steadyGrowth(settledPart(privateBytes), parts);
    const double setGrowth = steadyGrowth(settledPart(workingSet), parts);
    const double handleGrowth = steadyGrowth(settledPart(handles), parts);
    std::printf("%d VR toggles on %s in %.1f s: handles %.0f after the first, %.0f after the "
                "last; private bytes %.1f MB, then %.1f MB; working set %.1f MB, then %.1f MB; "
                "steady growth from toggle %d on %+.1f KB, %+.1f KB and %+.3f handles a toggle "
                "(and %d keys the loader left open)\n",
                toggles, d3d12 ? "D3D12" : "D3D11", took, handles.front(), handles.back(),
                privateBytes.front() / 1e6, privateBytes.back() / 1e6, workingSet.front() / 1e6,
                workingSet.back() / 1e6, settled, memoryGrowth / 1e3, setGrowth / 1e3, handleGrowth,
                loaderKeys);
    RecordProperty("seconds", std::to_string(took));
    EXPECT_LT(handleGrowth, 0.05);
    EXPECT_LE(handles.back(), handles[settled]);
    EXPECT_LT(memoryGrowth, 1e6);
    EXPECT_LT(setGrowth, 1e6);
    EXPECT_EQ(std::count(references.begin(), references.end(), references.front()), toggles)
        << "what the layer took on the application's device, given back at every toggle";

    const HeadsetRecord seen = headset();
    std::set<uint64_t> shown; // sessions with a frame that carried both panels
    for (const FrameSpan& span : seen.frameSpans()) {
        if (span.projections == 1 && span.quads == 2) {
            shown.insert(span.session);
        }
    }
    EXPECT_EQ(shown.size(), size_t(toggles));
    const Coverage coverage = panelCoverage(seen, offsets, onePanelHidden);
    EXPECT_GE(coverage.expected, uint64_t(2 * toggles));
    EXPECT_EQ(coverage.missing, coverage.explained)
        << coverage.missing << " quads missing, " << coverage.explained << " explained";

    // Each session followed its car, and each car's files hold what was set in it.
    const std::vector<std::string> log = logSince();
    for (const std::string& car : cars) {
        EXPECT_EQ(
            std::count(log.begin(), log.end(), "COCHE: " + car + " (paneles en cars\\" + car + ")"),
            toggles / 2)
            << car;
    }
    const std::string folder = dataFolder() + "\\cars\\";
    EXPECT_EQ(readFile(folder + cars[0] + "\\vr_main_config.txt"),
              std::string(panel_files::defaultMain) + "opacity=0.9\r\n");
    EXPECT_EQ(readFile(folder + cars[1] + "\\vr_main_config.txt"),
              std::string(panel_files::defaultMain) + "opacity=0.8\r\n");
    for (const std::string& car : cars) {
        EXPECT_EQ(readFile(folder + car + "\\vr_inputs_config.txt"), panel_files::defaultInputs);
    }
    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt").find("opacity="), std::string::npos)
        << "neither car's opacity in the general file";
}

INSTANTIATE_TEST_SUITE_P(VrToggles, Churn, ::testing::Values(Graphics::d3d11, Graphics::d3d12),
                         [](const ::testing::TestParamInfo<Graphics>& param) {
                             return std::string(param.param == Graphics::d3d12 ? "d3d12" : "d3d11");
                         });

// Every change the driver makes is on disk when it is made: a simulator ended with
// TerminateProcess right after one (no session end, no unload, so no save but the change's own)
// leaves files that hold it. Each kind of change in a process of its own, a child of the test,
// on Direct3D 11 and on Direct3D 12; the child measures the frame the change took.
struct ChangeCase {
    const char* change; // the child's argument
    Graphics graphics;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.change << (c.graphics == Graphics::d3d12 ? " on D3D12" : " on D3D11");
}

class EndedRightAfter : public Chain, public ::testing::WithParamInterface<ChangeCase> {};

// A file's "key=value" lines, by key.
std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    for (const std::string& line : lines(text)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

float number(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto found = values.find(key);
    return found == values.end() ? NAN : std::strtof(found->second.c_str(), nullptr);
}

TEST_P(EndedRightAfter, theChangeIsOnDiskAlready) {
    const ChangeCase& c = GetParam();
    const bool d3d12 = c.graphics == Graphics::d3d12;
    if (d3d12 && !noDirect3D12Device().empty()) {
        GTEST_SKIP() << noDirect3D12Device();
    }
    const std::string change = c.change;
    Publisher pictures("tidewright_frame_publisher.exe",
                       "--main 800x450 --inputs 512x384 --keep-place",
                       frame_source::inputsRegionName);
    Publisher telemetry("tidewright_telemetry_publisher.exe",
                        "--still -0.5,0.6,-0.1 --car porsche992cup", telemetry_layout::regionName);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string command =
        "\"" + std::string(self) + "\" --change-child " + change + (d3d12 ? " d3d12" : " d3d11");
    ProgramRun simulator = run(command, {}, 60000);
    if (!simulator.started) {
        simulator = run(command, {}, 60000); // a process Wine could not start says nothing of saves
    }
    ASSERT_TRUE(simulator.started) << "the simulator did not start";
    ASSERT_TRUE(simulator.finished) << simulator.output;
    ASSERT_EQ(simulator.exitCode, 7u) << "ended by TerminateProcess: " << simulator.output;

    // The change said so, and nothing of a session's end or an unload came after it.
    const std::vector<std::string> log = logSince();
    const std::map<std::string, std::string> changeLine = {
        {"drag", "SAVE[0]: guardado (modo world)"},
        {"edit-off", "EDIT[0] -> OFF (guardado automatico)"},
        {"recentre", "PANEL[0] RECENTRADO."},
        {"fix", "FIX[0]: panel anclado al coche. (Verde)"},
        {"unfix", "UNFIX[0]: de vuelta a modo mundo."},
        {"show-rule", "SHOW[0] -> driving"},
        {"opacity", "OPACIDAD[0] -> 0.900000"},
        {"car", "COCHE: cambio de porsche992cup a ferrari296gt3 (paneles en cars\\ferrari296gt3)"}};
    EXPECT_TRUE(hasLine(log, changeLine.at(change)));
    EXPECT_FALSE(hasLine(log, "=== Tidewright_VR.dll DESCARGANDOSE ==="));

    const std::string carFolder = dataFolder() + "\\cars\\porsche992cup\\";
    const std::string mainText = readFile(carFolder + "vr_main_config.txt");
    ASSERT_FALSE(mainText.empty()) << "no vr_main_config.txt: the change was not saved";
    std::map<std::string, std::string> main = keyValues(mainText);
    const std::string defaultMain = panel_files::defaultMain;
    if (change == "drag" || change == "edit-off") {
        // Dragged 90 pixels to the right past the threshold, 0.0008 m a pixel.
        EXPECT_NEAR(number(main, "px"), 0.04f + 90 * 0.0008f, 1e-5f) << mainText;
        EXPECT_EQ(mainText.substr(mainText.find("py=")),
                  defaultMain.substr(defaultMain.find("py=")));
    } else if (change == "recentre") {
        // Where the headset was shown Main in the frame of the recentre, facing the head the
        // layer located for that frame.
        const auto shown = std::find_if(log.rbegin(), log.rend(), [](const std::string& line) {
            return line.rfind("INJECT[0] #1 ", 0) == 0;
        });
        ASSERT_NE(shown, log.rend());
        XrVector3f at{};
        std::sscanf(shown->c_str() + shown->find("pos("), "pos(%f,%f,%f)", &at.x, &at.y, &at.z);
        EXPECT_NEAR(number(main, "px"), at.x, 1e-5f) << mainText;
        EXPECT_NEAR(number(main, "py"), at.y, 1e-5f) << mainText;
        EXPECT_NEAR(number(main, "pz"), at.z, 1e-5f) << mainText;
        XrQuaternionf head{};
        const size_t located = simulator.output.find("head ");
        ASSERT_NE(located, std::string::npos) << simulator.output;
        std::sscanf(simulator.output.c_str() + located, "head %f %f %f %f", &head.x, &head.y,
                    &head.z, &head.w);
        EXPECT_NEAR(number(main, "qx"), head.x, 1e-5f) << mainText;
        EXPECT_NEAR(number(main, "qy"), head.y, 1e-5f) << mainText;
        EXPECT_NEAR(number(main, "qz"), head.z, 1e-5f) << mainText;
        EXPECT_NEAR(number(main, "qw"), head.w, 1e-5f) << mainText;
    } else if (change == "fix") {
        EXPECT_EQ(main["mode"], "car") << mainText;
        EXPECT_EQ(lines(mainText).size(), 23u) << mainText;
        const std::vector<std::string> fixed = lines(mainText), room = lines(defaultMain);
        EXPECT_EQ(std::vector<std::string>(fixed.begin() + 1, fixed.begin() + 9),
                  std::vector<std::string>(room.begin() + 1, room.end()))
            << "where it was, now on the car";
    } else if (change == "unfix") {
        // Back in the room where the car had carried it, which the head's sway moved a little.
        EXPECT_EQ(main["mode"], "world") << mainText;
        EXPECT_EQ(lines(mainText).size(), 9u) << mainText;
        EXPECT_NEAR(number(main, "px"), 0.04f, 0.01f) << mainText;
        EXPECT_NEAR(number(main, "pz"), -0.55f, 0.01f) << mainText;
    } else if (change == "show-rule") {
        EXPECT_EQ(mainText, defaultMain + "show=driving\r\n");
    } else if (change == "opacity") {
        EXPECT_EQ(mainText, defaultMain + "opacity=0.9\r\n");
    } else if (change == "car") {
        // The first car's placement where it belongs; the second car starts from the general
        // placement, as it will again at the next start.
        EXPECT_EQ(mainText, defaultMain + "opacity=0.9\r\n");
        EXPECT_EQ(readFile(dataFolder() + "\\cars\\ferrari296gt3\\vr_main_config.txt"), "");
    }
    // Inputs, which no change touched, is saved only when the car changes.
    EXPECT_EQ(readFile(carFolder + "vr_inputs_config.txt"),
              change == "car" ? panel_files::defaultInputs : "");

    const size_t measured = simulator.output.find("frames ");
    ASSERT_NE(measured, std::string::npos) << simulator.output;
    std::string frames = simulator.output.substr(measured);
    frames = frames.substr(0, frames.find_first_of("\r\n"));
    std::printf("%s on %s, then TerminateProcess: vr_main_config.txt %s; %s\n", change.c_str(),
                d3d12 ? "D3D12" : "D3D11", mainText.empty() ? "absent" : "holds:", frames.c_str());
    for (const std::string& line : lines(mainText)) {
        std::printf("    %s\n", line.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, EndedRightAfter,
    ::testing::Values(ChangeCase{"drag", Graphics::d3d11}, ChangeCase{"edit-off", Graphics::d3d11},
                      ChangeCase{"recentre", Graphics::d3d11}, ChangeCase{"fix", Graphics::d3d11},
                      ChangeCase{"unfix", Graphics::d3d11},
                      ChangeCase{"show-rule", Graphics::d3d11},
                      ChangeCase{"opacity", Graphics::d3d11}, ChangeCase{"car", Graphics::d3d11},
                      ChangeCase{"drag", Graphics::d3d12}, ChangeCase{"edit-off", Graphics::d3d12},
                      ChangeCase{"recentre", Graphics::d3d12}, ChangeCase{"fix", Graphics::d3d12},
                      ChangeCase{"unfix", Graphics::d3d12},
                      ChangeCase{"show-rule", Graphics::d3d12},
                      ChangeCase{"opacity", Graphics::d3d12}, ChangeCase{"car", Graphics::d3d12}),
    [](const ::testing::TestParamInfo<ChangeCase>& param) {
        std::string name = param.param.change;
        std::replace(name.begin(), name.end(), '-', '_');
        return name + (param.param.graphics == Graphics::d3d12 ? "_d3d12" : "_d3d11");
    });

// The simulator that exits with its session alive: as many do, it calls ExitProcess from the
// middle of its frames. Run as a child of the test below, in the same environment.
int exitWithTheSessionAlive() {
    XrApp app;
    if (!app.createInstance() || !app.createSession() || !app.runUntilFocused()) {
        std::printf("failed: %s\n", app.failure.c_str());
        return 1;
    }
    for (int i = 0; i < 60; ++i) {
        app.frame();
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    std::printf("exit began %llu\n",
                (unsigned long long)(uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime));
    std::fflush(stdout);
    ExitProcess(0);
}

// The simulator that dies right after a change of the driver's: a child of the test above, in
// the same environment. It plays the driver up to the change, says what the test needs to know,
// lets go of what the driver held, and ends itself with TerminateProcess (exit code 7).
int changeThenTerminate(const std::string& change, Graphics graphics) {
    XrApp app;
    app.graphics = graphics;
    if (!app.createInstance() || !app.createSession() || !app.runUntilFocused()) {
        std::printf("failed: %s\n", app.failure.c_str());
        return 1;
    }
    std::vector<double> before; // what the layer's frames cost before the driver began
    for (int i = 0; i < 15; ++i) {
        app.frame();
        before.push_back(app.lastEndFrameSeconds);
    }
    const auto step = [&](const std::function<void()>& input) {
        input();
        Sleep(20);
        app.frame();
    };
    const auto moment = [&](WORD letter, size_t which) {
        const ShortcutMoment changes = shortcutMoments(letter)[which];
        step([&] {
            for (const KeyChange& key : changes) {
                sendKey(WORD(key.key), key.down);
            }
        });
    };
    const auto shortcut = [&](WORD letter) {
        for (size_t which = 0; which < 3; ++which) {
            moment(letter, which);
        }
    };
    const auto click = [&] {
        step([] { sendLeftButton(true); });
        step([] { sendLeftButton(false); });
    };
    WORD held = 0; // the letter of a shortcut whose first moment is the change
    double changeFrame = 0;
    if (change == "drag" || change == "edit-off") {
        shortcut('D');
        step([] { SetCursorPos(400, 300); });
        step([] { sendLeftButton(true); });
        for (int x = 410; x <= 500; x += 30) {
            step([x] { SetCursorPos(x, 300); }); // the drag starts past 8 pixels
        }
        if (change == "drag") {
            step([] { sendLeftButton(false); }); // the drag ends, edit mode stays on
            changeFrame = app.lastEndFrameSeconds;
        } else {
            held = 'D'; // edit mode goes off with the drag still under way
        }
    } else if (change == "recentre") {
        held = 'C';
    } else if (change == "fix" || change == "unfix") {
        shortcut('D');
        step([] { SetCursorPos(400, 300); });
        click();
        click();
        if (change == "unfix") {
            click();
            click();
        }
        changeFrame = app.lastEndFrameSeconds;
    } else if (change == "show-rule") {
        held = 'S';
    } else if (change == "opacity") {
        shortcut('D');
        held = 'O';
    } else if (change == "car") {
        shortcut('D');
        shortcut('O');
        shortcut('D');
        // The simulator's session information names another car, in the region the layer holds.
        ToolProcess other("tidewright_telemetry_publisher.exe",
                          "--still -0.5,0.6,-0.1 --car ferrari296gt3 --seconds 30");
        const std::string line =
            "COCHE: cambio de porsche992cup a ferrari296gt3 (paneles en cars\\ferrari296gt3)";
        for (int i = 0; i < 300 && !logged(line); ++i) {
            app.frame();
        }
        changeFrame = app.lastEndFrameSeconds;
        other.stop();
    }
    if (held != 0) {
        moment(held, 0); // the change, in this frame
        changeFrame = app.lastEndFrameSeconds;
    }
    if (change == "recentre") {
        // The head the layer recentred on: the view in LOCAL at that frame's display time.
        XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
        info.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
        info.poseInReferenceSpace.orientation.w = 1.0f;
        XrSpace view = XR_NULL_HANDLE;
        XrSpaceLocation head{XR_TYPE_SPACE_LOCATION};
        xrCreateReferenceSpace(app.session, &info, &view);
        xrLocateSpace(view, app.local, app.lastDisplayTime, &head);
        const XrQuaternionf& q = head.pose.orientation;
        std::printf("head %.7f %.7f %.7f %.7f\n", q.x, q.y, q.z, q.w);
    }
    std::nth_element(before.begin(), before.begin() + long(before.size() / 2), before.end());
    std::printf("frames of the layer: the change's %.2f ms, before the driver began %.2f ms in "
                "the median\n",
                changeFrame * 1e3, before[before.size() / 2] * 1e3);
    std::fflush(stdout);
    // What the driver held goes up, for the programs after this one.
    for (int key : {int(held), keys::shift, keys::control}) {
        if (key != 0) {
            sendKey(WORD(key), false);
        }
    }
    sendLeftButton(false);
    TerminateProcess(GetCurrentProcess(), 7);
    return 7;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--exit-child") == 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        return exitWithTheSessionAlive();
    }
    if (argc > 3 && std::strcmp(argv[1], "--change-child") == 0) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        return changeThenTerminate(argv[2], std::strcmp(argv[3], "d3d12") == 0 ? Graphics::d3d12
                                                                               : Graphics::d3d11);
    }
    ::testing::InitGoogleTest(&argc, argv);
    const char* loader = argument(argc, argv, "--loader");
    const char* headsetManifest = argument(argc, argv, "--headset");
    const char* package = argument(argc, argv, "--package");
    const char* work = argument(argc, argv, "--work");
    if (loader == nullptr || headsetManifest == nullptr || package == nullptr || work == nullptr) {
        std::fprintf(stderr, "usage: %s --loader DIR --headset MANIFEST --package DIR --work DIR\n",
                     argv[0]);
        return 2;
    }
    setup = {windowsPath(loader), windowsPath(headsetManifest), windowsPath(package),
             windowsPath(work)};
    CreateDirectoryA(setup.work.c_str(), nullptr);
    DeleteFileA(validationFile().c_str());
    removeDataFolder();

    if (const std::string failed = installForSessions(setup.package, setup.headset, setup.loader);
        !failed.empty()) {
        std::fprintf(stderr, "could not install: %s\n", failed.c_str());
        return 1;
    }
    setEnvironment("XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation");
    setEnvironment("XR_CORE_VALIDATION_EXPORT_TYPE", "text");
    setEnvironment("XR_CORE_VALIDATION_FILE_NAME", validationFile());
    const int result = RUN_ALL_TESTS();
    clearOpenXrRegistry();
    return result;
}
