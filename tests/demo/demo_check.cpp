// The facts that matter in what the short demo left: the panels show the publisher's
// pictures, the car fix is in the log and the file, and the headset's own picture shows the
// panels where their quads are.
//   demo_check.exe --out FOLDER
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>

#include "chain/records.h"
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

// Places on each panel where the publisher paints one flat colour, as fractions of the panel's
// width and height, and that colour (R, G, B): the headset must show those colours there, at
// the places its record says the quads landed.
struct Painted {
    size_t layer; // 1 Main, 2 Inputs
    float u, v;
    std::vector<int> colour;
    const char* what;
};

TEST(Demo, theHeadsetShowsThePublishersColoursWhereTheQuadsAre) {
    const Image view = load("view.png");
    ASSERT_EQ(view.width, 1280u);
    const HeadsetRecord record = HeadsetRecord::read(out + "\\record.txt");
    ASSERT_EQ(record.lastFrameSwapchains().size(), 3u) << "the projection, Main and Inputs";
    std::map<size_t, std::array<float, 8>> corners;
    for (const std::string& line : record.starting("composed")) {
        size_t layer = 0;
        std::array<float, 8> c{};
        if (std::sscanf(line.c_str(),
                        "%*u layer %zu centre %*d %*d corners %f %f %f %f %f %f %f %f", &layer,
                        &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) == 9) {
            corners[layer] = c;
        }
    }
    ASSERT_EQ(corners.size(), 2u) << "both quads composed";
    const Painted places[] = {
        {1, 0.55f, 0.07f, {30, 90, 160}, "Main's title bar, right of its text"},
        {1, 0.3f, 0.93f, {18, 22, 30}, "Main's background"},
        {2, 0.04f, 0.5f, {12, 12, 16}, "Inputs' background"},
    };
    for (const Painted& place : places) {
        const std::array<float, 8>& c = corners[place.layer];
        // Top left, top right, bottom right, bottom left; a small quad seen nearly square on.
        const float u = place.u, v = place.v;
        const float x =
            c[0] * (1 - u) * (1 - v) + c[2] * u * (1 - v) + c[4] * u * v + c[6] * (1 - u) * v;
        const float y =
            c[1] * (1 - u) * (1 - v) + c[3] * u * (1 - v) + c[5] * u * v + c[7] * (1 - u) * v;
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy) {
            for (int dx = -2; dx <= 2 && !found; ++dx) {
                const int px = int(x) + dx, py = int(y) + dy;
                found = px >= 0 && py >= 0 && uint32_t(px) < view.width &&
                        uint32_t(py) < view.height &&
                        within(view.at(uint32_t(px), uint32_t(py)), place.colour, 2);
            }
        }
        EXPECT_TRUE(found) << place.what << " at (" << x << ", " << y << ") shows "
                           << view.at(uint32_t(x), uint32_t(y))[0] << ","
                           << view.at(uint32_t(x), uint32_t(y))[1] << ","
                           << view.at(uint32_t(x), uint32_t(y))[2];
    }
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
