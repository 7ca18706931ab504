// The facts that matter in what the short demo left: the panels show the publisher's
// pictures, the car fix is in the log and the file, and the headset's own picture shows the
// panels where their quads are.
//   demo_check.exe --out FOLDER
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "chain/records.h"
#include "runtime/compositor.h"
#include "runtime/png.h"
#include "wine/wine_support.h"

namespace {

std::string out;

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

bool within(const std::vector<int>& a, const std::vector<int>& b, int tolerance) {
    for (size_t i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(Demo, thePanelsShowThePublishersPictures) {
    const Image main = load("main.png");
    ASSERT_EQ(main.width, 800u);
    ASSERT_EQ(main.height, 450u);
    EXPECT_EQ(main.at(790, 30), (std::vector<int>{30, 90, 160})) << "the engineer's title bar";
    EXPECT_EQ(main.at(400, 380), (std::vector<int>{18, 22, 30})) << "its background";
    const Image inputs = load("inputs.png");
    ASSERT_EQ(inputs.width, 512u);
    ASSERT_EQ(inputs.height, 384u);
    EXPECT_EQ(inputs.at(5, 200), (std::vector<int>{12, 12, 16}));
}

TEST(Demo, theCarFixIsInTheLogAndInTheFile) {
    const std::string log = readFile(out + "\\tidewright_vr.log");
    EXPECT_NE(log.find("] FIX[0]: panel anclado al coche. (Verde)\r\n"), std::string::npos);
    EXPECT_NE(log.find("] TOGGLE INPUTS -> OFF\r\n"), std::string::npos);
    EXPECT_NE(log.find("] TOGGLE INPUTS -> ON\r\n"), std::string::npos);
    EXPECT_NE(log.find("] RECENTER[0] -> "), std::string::npos);
    const std::string file = readFile(out + "\\vr_main_config.txt");
    EXPECT_EQ(file.rfind("mode=car\r\n", 0), 0u);
    EXPECT_NE(file.find("\r\nfix_qw="), std::string::npos);
}

TEST(Demo, theHeadsetShowsEachPanelWhereItsQuadIs) {
    const Image view = load("view.png");
    ASSERT_EQ(view.width, 1280u);
    const HeadsetRecord record = HeadsetRecord::read(out + "\\record.txt");
    const std::vector<uint64_t> swapchains = record.lastFrameSwapchains();
    ASSERT_EQ(swapchains.size(), 3u) << "the projection, Main and Inputs";
    int seen = 0;
    for (const std::string& line : record.starting("composed")) {
        size_t layer = 0;
        int x = 0, y = 0;
        if (std::sscanf(line.c_str(), "%*u layer %zu centre %d %d", &layer, &x, &y) != 3) {
            continue;
        }
        ++seen;
        ASSERT_TRUE(layer == 1 || layer == 2) << line;
        ASSERT_TRUE(x >= 0 && y >= 0 && uint32_t(x) < view.width && uint32_t(y) < view.height)
            << line << ": off the view";
        const Image panel = load(layer == 1 ? "main.png" : "inputs.png");
        // The picture as the headset shows it: its format says how to read its bytes.
        Picture picture{
            panel.width, panel.height, {}, record.swapchainFormat(swapchains[layer]) == 91};
        for (size_t i = 0; i < panel.rgb.size(); i += 3) {
            picture.bgra.insert(picture.bgra.end(),
                                {panel.rgb[i + 2], panel.rgb[i + 1], panel.rgb[i], 255});
        }
        const std::vector<uint8_t> shown = displayedRgb(picture);
        // The quad's centre shows the middle of the panel's own picture.
        bool found = false;
        for (int dy = -3; dy <= 3 && !found; ++dy) {
            for (int dx = -3; dx <= 3 && !found; ++dx) {
                const uint8_t* p =
                    shown.data() +
                    ((size_t(panel.height / 2 + dy) * panel.width) + panel.width / 2 + dx) * 3;
                found = within(view.at(uint32_t(x), uint32_t(y)), {p[0], p[1], p[2]}, 2);
            }
        }
        EXPECT_TRUE(found) << "layer " << layer << " at (" << x << ", " << y << ")";
    }
    EXPECT_EQ(seen, 2);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0) {
            out = argv[i + 1][0] == '/' ? windowsPath(argv[i + 1]) : argv[i + 1];
        }
    }
    return RUN_ALL_TESTS();
}
