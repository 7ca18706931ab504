// The facts that matter in what the short demo left: the panels show the publisher's
// pictures, the car fix is in the log and the file, and the headset's own picture shows the
// panels where their quads are; the layer took the session's device of the API it ran on.
//   demo_check.exe --out FOLDER [--graphics d3d12] [--panels N] [--window]
// With --window, Main was a desktop window of ours through the window publisher: a radar on a
// transparent background.
// On Direct3D 12, where Wine has no device the demo could not run either: each case is skipped,
// with the reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/d3d12_device.h"
#include "support/png.h"
#include "support/records.h"
#include "support/wine_support.h"

namespace {

std::string out;
bool d3d12 = false;
int panels = 2;
bool window = false;
std::string noDevice; // why a Direct3D 12 demo could not run here

class Demo : public ::testing::Test {
protected:
    void SetUp() override {
        if (!noDevice.empty()) {
            GTEST_SKIP() << noDevice;
        }
    }
};

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::vector<int> at(uint32_t x, uint32_t y) const {
        const uint8_t* p = rgb.data() + (size_t(y) * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
};

Image load(const char* name) {
    Image image;
    image.rgb = readPng(out + "\\" + name, image.width, image.height);
    return image;
}

} // namespace

TEST_F(Demo, thePanelsShowThePublishersPictures) {
    const Image main = load("main.png");
    if (window) {
        ASSERT_EQ(main.width, 640u);
        ASSERT_EQ(main.height, 360u);
        EXPECT_EQ(main.at(320, 180), (std::vector<int>{255, 255, 255})) << "the driver's car";
        // The disc's colour at its alpha of 150, as the window's premultiplied bytes carry it.
        const std::vector<int> disc = main.at(320, 264), drawn = {20, 24, 30};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(disc[size_t(c)], drawn[size_t(c)], 2) << "the radar's disc, made straight";
        }
        return;
    }
    ASSERT_EQ(main.width, 800u);
    ASSERT_EQ(main.height, 450u);
    EXPECT_EQ(main.at(790, 30), (std::vector<int>{30, 90, 160})) << "the engineer's title bar";
    EXPECT_EQ(main.at(400, 380), (std::vector<int>{18, 22, 30})) << "its background";
    const Image inputs = load("inputs.png");
    ASSERT_EQ(inputs.width, 512u);
    ASSERT_EQ(inputs.height, 384u);
    EXPECT_EQ(inputs.at(5, 200), (std::vector<int>{12, 12, 16}));
}

TEST_F(Demo, theLayerTookTheDeviceOfTheSessionsApi) {
    const std::string log = readFile(out + "\\tidewright_vr.log");
    const char* taken = d3d12 ? "] D3D12 device capturado.\r\n" : "] D3D11 device capturado.\r\n";
    const char* other = d3d12 ? "] D3D11 device capturado.\r\n" : "] D3D12 device capturado.\r\n";
    EXPECT_NE(log.find(taken), std::string::npos);
    EXPECT_EQ(log.find(other), std::string::npos);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST_F(Demo, theCarFixIsInTheLogAndInTheFile) {
    const std::string log = readFile(out + "\\tidewright_vr.log");
    EXPECT_NE(log.find("] FIX[0]: panel anclado al coche. (Verde)\r\n"), std::string::npos);
    EXPECT_NE(log.find("] TOGGLE INPUTS -> OFF\r\n"), std::string::npos);
    EXPECT_NE(log.find("] TOGGLE INPUTS -> ON\r\n"), std::string::npos);
    EXPECT_NE(log.find("] RECENTER[0] -> "), std::string::npos);
    const std::string file = readFile(out + "\\vr_main_config.txt");
    EXPECT_EQ(file.rfind("mode=car\r\n", 0), 0u);
    EXPECT_NE(file.find("\r\nfix_qw="), std::string::npos);
}

// The headset must show the publisher's flat colours at the places its record says the quads
// landed.
TEST_F(Demo, theHeadsetShowsThePublishersColoursWhereTheQuadsAre) {
    const HeadsetRecord record = HeadsetRecord::read(out + "\\record.txt");
    ASSERT_EQ(record.lastFrameSwapchains().size(), size_t(1 + panels))
        << "the projection, Main, Inputs and panels 3 to " << panels;
    if (!window) {
        EXPECT_EQ(publishedColoursNotShown(out), std::vector<std::string>{});
        return;
    }
    // Main is the radar window: its car where it is, and the cockpit through its corners.
    const HeadsetView view = HeadsetView::read(out);
    std::string seen;
    EXPECT_TRUE(view.shows(1, 0.5f, 0.5f, {255, 255, 255}, seen)) << "the car at " << seen;
    EXPECT_FALSE(view.shows(1, 0.03f, 0.03f, {0, 0, 0}, seen))
        << "the window's transparent corner shows black, not the cockpit";
    EXPECT_TRUE(view.shows(2, 0.04f, 0.5f, {12, 12, 16}, seen)) << "Inputs at " << seen;
}

// Every panel where the layer hung it, none over another; the radar of panel 3 shows its cars
// and, where it is transparent, the cockpit behind it. The headset's picture is one eye's field
// of view: the second row above and the panel below Main lie partly outside it.
TEST_F(Demo, everyPanelShowsAndNoneCoversAnother) {
    const HeadsetView view = HeadsetView::read(out);
    ASSERT_FALSE(view.rgb.empty());
    EXPECT_EQ(view.quads.size(), size_t(panels));
    EXPECT_EQ(view.overlapping(), std::vector<std::string>{});
    const auto inside = [&](int panel, float u, float v) {
        const auto [x, y] = view.at(size_t(panel), u, v);
        return x >= 0 && y >= 0 && x < float(view.width) && y < float(view.height);
    };
    std::string seen;
    for (int panel = 4; panel <= panels; ++panel) {
        // The first row lies in view, its backgrounds at least.
        if (panel <= 5 || inside(panel, 0.5f, 0.95f)) {
            EXPECT_TRUE(view.shows(size_t(panel), 0.5f, 0.95f, {16, 20, 28}, seen))
                << "panel " << panel << "'s background at " << seen;
        }
        if (inside(panel, 0.9f, 0.08f)) {
            EXPECT_TRUE(view.shows(size_t(panel), 0.9f, 0.08f, {120, 60, 150}, seen))
                << "panel " << panel << "'s title bar at " << seen;
        }
    }
    if (panels >= 3) {
        EXPECT_TRUE(view.shows(3, 0.5f, 0.5f, {255, 255, 255}, seen))
            << "the driver's car at " << seen;
        EXPECT_FALSE(view.shows(3, 0.03f, 0.05f, {0, 0, 0}, seen))
            << "the radar's transparent corner shows black, not the cockpit";
    }
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0) {
            out = argv[i + 1][0] == '/' ? windowsPath(argv[i + 1]) : argv[i + 1];
        }
        d3d12 = d3d12 ||
                (std::strcmp(argv[i], "--graphics") == 0 && std::strcmp(argv[i + 1], "d3d12") == 0);
        window = window || std::strcmp(argv[i], "--window") == 0;
        if (std::strcmp(argv[i], "--panels") == 0) {
            panels = std::atoi(argv[i + 1]);
        }
    }
    window = window || std::strcmp(argv[argc - 1], "--window") == 0;
    noDevice = d3d12 ? whyNoDirect3D12Device() : "";
    if (!noDevice.empty()) {
        std::printf("%s; the Direct3D 12 demo is skipped.\n", noDevice.c_str());
    }
    return RUN_ALL_TESTS();
}
