// The real DLL where a simulator's hours end or stumble: unloaded and loaded again, a companion
// app killed in the middle of a picture and started again, and the telemetry going away under a
// panel that rides with the car.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "panels/frame_source_layout.h"
#include "sim/telemetry_layout.h"
#include "support/wine_support.h"

namespace {

// A fatal assertion returns only from this helper: the frames left are skipped and the calling
// test goes on.
void frames(WineApp& app, int count) {
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(app.frame(), XR_SUCCESS);
    }
}

// The red bytes of the rows of Main's last picture, one value a row when the row is uniform.
std::vector<int> redOfRows(WineApp& app) {
    const std::vector<const XrCompositionLayerQuad*> quads = app.runtime.frames.back().quads();
    uint32_t width = 0, height = 0;
    // With no quad in the last frame nothing is read and width and height stay 0, so the result is
    // an empty list, not a row of zeros.
    const std::vector<uint8_t> image =
        quads.empty() ? std::vector<uint8_t>{}
                      : app.readLastImage(quads[0]->subImage.swapchain, width, height);
    std::vector<int> rows;
    for (uint32_t y = 0; y < height; ++y) {
        // Four bytes a pixel in the order blue, green, red, alpha, with no padding between rows.
        // At a width of 640, row 1 starts at byte 2560 and its first red is byte 2562.
        const uint8_t red = image[size_t(y) * width * 4 + 2];
        bool uniform = true;
        for (uint32_t x = 0; x < width; ++x) {
            uniform = uniform && image[(size_t(y) * width + x) * 4 + 2] == red;
        }
        // No byte can be -1, so a row that mixes two pictures is counted for neither seed.
        rows.push_back(uniform ? red : -1);
    }
    return rows;
}

} // namespace

TEST(WineExits, theLayerUnloadedAfterItsSessionTearsDownWholeAndLoadsAgain) {
    removeDataFolder();
    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    frames(app, 3);
    ASSERT_EQ(app.destroySession(), XR_SUCCESS);
    // Taken once the session is gone: the unload must add no call to the runtime, as everything
    // was given back with the session.
    const size_t calls = app.runtime.calls.size();
    app.layer.unload();
    EXPECT_EQ(logMessages().back(), "=== Tidewright_VR.dll DESCARGANDOSE ===");
    EXPECT_EQ(app.runtime.calls.size(), calls) << "nothing was left to give back";
    EXPECT_EQ(app.runtime.aliveCount(ObjectKind::swapchain), 0);
    EXPECT_EQ(app.runtime.aliveCount(ObjectKind::space), 0);

    ASSERT_TRUE(app.layer.load());
    // A freshly loaded DLL has none of its earlier state, so negotiation and instance creation
    // come again, in this order, before a session can be made.
    ASSERT_EQ(app.layer.negotiateAsLoader(), XR_SUCCESS);
    ASSERT_EQ(app.layer.createInstance(app.runtime, app.instance), XR_SUCCESS);
    ASSERT_EQ(app.createSession(), XR_SUCCESS);
    frames(app, 3);
    EXPECT_EQ(app.runtime.frames.back().quads().size(), 2u) << "both panels, as the first time";
    const std::vector<std::string> log = logMessages();
    // Two load lines also show that the second load adds to the log instead of starting it afresh.
    EXPECT_EQ(std::count(log.begin(), log.end(), "=== Tidewright_VR.dll CARGADA (Dual-Quad) ==="),
              2);
    app.stop();
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}

// The seeds tell the pictures apart: 5 is the last whole one, 6 the one cut short, 9 the second
// publisher's. Windows keeps a named mapping while any process still holds it, so the layer's own
// hold carries the region over from one publisher to the next.
TEST(WineExits, aCompanionKilledMidPictureLeavesWhatItWroteAndComesBackToTheSameRegion) {
    removeDataFolder();
    ToolProcess first("tidewright_frame_publisher.exe",
                      "--only main --main 640x360 --test-pattern 5 --stall-after 1.0 --seconds 60");
    ASSERT_TRUE(waitForRegion(frame_source::mainRegionName));
    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    frames(app, 4);
    // The wait outlasts the 1.0 s of --stall-after, so the process is stopped with its picture
    // half written.
    Sleep(1500); // it has written the top half of its next picture and hangs
    first.stop();
    frames(app, 10);
    std::vector<int> rows = redOfRows(app);
    // Must be fatal: the ranges below step 180 rows in, which a shorter list does not have.
    ASSERT_EQ(rows.size(), 360u);
    EXPECT_EQ(std::count(rows.begin(), rows.begin() + 180, 6), 180) << "the half it wrote";
    EXPECT_EQ(std::count(rows.begin() + 180, rows.end(), 5), 180) << "the half it did not";

    ToolProcess second("tidewright_frame_publisher.exe",
                       "--only main --main 640x360 --test-pattern 9 --seconds 60");
    Sleep(500);
    frames(app, 4);
    rows = redOfRows(app);
    // A single row left over from seed 5 or 6 would bring the count under 360.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 9), 360) << "its new pictures";
    const std::vector<std::string> log = logMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Panel[0] app conectada (retry)."), 0)
        << "the layer never lost the region";
    app.stop();
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
}

TEST(WineExits, aPanelOnTheCarStaysAtItsFixWhileTheTelemetryIsGoneAndRidesAgainAfter) {
    removeDataFolder();
    // CreateDirectoryA makes one level at a time, so the parent, the path up to its last
    // backslash, comes first. The results go unused, since a folder that already exists also makes
    // the call fail. The settings must be on disk before the app starts and reads them.
    CreateDirectoryA(dataFolder().substr(0, dataFolder().rfind('\\')).c_str(), nullptr);
    CreateDirectoryA(dataFolder().c_str(), nullptr);
    {
        // Fixed to the car 0.6 m ahead of it, when the car stood 0.1 m to the right.
        std::ofstream(dataFolder() + "\\vr_main_config.txt", std::ios::binary)
            << "mode=car\r\nscale=1\r\npx=0.1\r\npy=0\r\npz=-0.6\r\nqx=0\r\nqy=0\r\nqz=0\r\nqw="
               "1\r\n"
               "car_px=0\r\ncar_py=0\r\ncar_pz=-0.6\r\ncar_qx=0\r\ncar_qy=0\r\ncar_qz=0\r\n"
               "car_qw=1\r\nfix_px=0.1\r\nfix_py=0\r\nfix_pz=0\r\nfix_qx=0\r\nfix_qy=0\r\n"
               "fix_qz=0\r\nfix_qw=1\r\n";
    }
    // Three seconds cover the start and the first reading; after that the publisher ends by
    // itself.
    ToolProcess telemetry("tidewright_telemetry_publisher.exe", "--still 0,0,0 --seconds 3");
    ASSERT_TRUE(waitForRegion(telemetry_layout::regionName));
    Sleep(200);
    WineApp app;
    ASSERT_TRUE(app.start()) << app.failure;
    // Without a quad this gives NAN, which is near no number, so the check on it fails instead of
    // reading past an empty list.
    const auto mainX = [&] {
        frames(app, 2);
        const std::vector<const XrCompositionLayerQuad*> quads = app.runtime.frames.back().quads();
        return quads.empty() ? NAN : quads[0]->pose.position.x;
    };
    // The 0 is car_px, the place relative to the car. The saved px is 0.1, so a panel that ignored
    // the telemetry would show here.
    EXPECT_NEAR(mainX(), 0.0f, 1e-4f) << "with the car where the head is";

    ASSERT_TRUE(telemetry.ended(10000)); // the simulator stops: no data buffer left
    EXPECT_NEAR(mainX(), 0.1f, 1e-4f) << "at its pose at the time of the fix";
    // A longer gap, so that the return below does not follow just a frame or two without
    // telemetry.
    frames(app, 30);

    ToolProcess again("tidewright_telemetry_publisher.exe", "--still 0,0,0.25 --seconds 60");
    Sleep(500);
    // The car now stands elsewhere than at the fix: the 0.25 given as the third value of --still
    // comes out as -0.25 on the panel's x.
    EXPECT_NEAR(mainX(), -0.25f, 1e-4f) << "riding with the car again";
    app.stop();
    EXPECT_EQ(app.runtime.violations, std::vector<std::string>{});
    // A search from the end limited to position 0 asks whether the text starts with this line.
    // Losing the telemetry must not change the mode that is saved.
    EXPECT_EQ(readFile(dataFolder() + "\\vr_main_config.txt").rfind("mode=car\r\n", 0), 0u);
}
