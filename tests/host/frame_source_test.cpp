// The companion app's pictures: taken every shown frame, the swapchain following the picture's
// size beyond 8 pixels, the placeholder back when the app stops, and lying headers ignored.
#include <optional>

#include "host/harness.h"
#include "support/expected_picture.h"
#include "support/regions.h"

// Both regions are members, so they exist before a test body calls start(). A test that needs a
// panel without its app has to remove() the region first, otherwise start() already finds it.
class FrameSource : public LayerHarness {
protected:
    // A panel picture's pixel at (x, y).
    static const uint8_t* pixel(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t x,
                                uint32_t y) {
        // Rows are packed with no padding, four bytes a pixel, and y is widened before the product
        // so that it can't wrap in 32 bits. At width 800, pixel (797, 200) starts at byte (200 *
        // 800 + 797) * 4 = 643188.
        return bytes.data() + (size_t(y) * width + x) * 4;
    }
    // True when the texture last uploaded for the panel holds the picture in its top-left
    // w x h pixels.
    ::testing::AssertionResult showsPicture(PanelId id, uint32_t w, uint32_t h, uint8_t seed = 1) {
        const std::vector<uint8_t> bytes = textureBytes(id);
        const uint32_t width = panel(id).width;
        // The size check comes first because pixel() does no bounds check of its own. The caller
        // keeps w and h within the panel's size: an x past the width would silently read the next
        // row.
        if (bytes.size() != size_t(width) * panel(id).height * 4) {
            return ::testing::AssertionFailure() << "texture of " << bytes.size() << " bytes";
        }
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                if (!isPicturePixel(pixel(bytes, width, x, y), x, y, seed)) {
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
                }
            }
        }
        return ::testing::AssertionSuccess();
    }
    std::vector<uint8_t> placeholder(PanelId id) {
        // Built at the panel's size at the time of the call, so take it after any swapchain change
        // it is to be compared with.
        return placeholderPixels(id, panel(id).width, panel(id).height);
    }
    FrameSourceRegion main{frame_source::mainRegionName};
    FrameSourceRegion inputs{frame_source::inputsRegionName};
};

TEST_F(FrameSource, aPictureOfAnotherSizeGetsASwapchainOfItsOwnAfterOneFrameOut) {
    start();
    frame();
    main.publish(640, 360);
    frame();
    EXPECT_EQ(lastLine("Swapchain[0]"), "Swapchain[0] -> 640x360 (3 imagenes).");
    EXPECT_EQ(lastQuad(panelMain), nullptr) << "the new swapchain sits out one frame";
    EXPECT_NE(lastQuad(panelInputs), nullptr);
    frame();
    const XrCompositionLayerQuad* quad = lastQuad(panelMain);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->subImage.imageRect.extent.width, 640);
    EXPECT_FLOAT_EQ(quad->size.height / quad->size.width, 9.0f / 16.0f);
    EXPECT_TRUE(showsPicture(panelMain, 640, 360));
    EXPECT_EQ(textureBytes(panelInputs), placeholder(panelInputs)) << "sky blue, untouched";
}

TEST_F(FrameSource, withinEightPixelsTheSwapchainStaysAndTheStripsKeepThePlaceholder) {
    start();
    frame();
    // Four pixels short on each side of the 800 x 450 swapchain, so no third swapchain joins the
    // two that start() made.
    main.publish(796, 446);
    frame();
    EXPECT_EQ(runtime.swapchainCreates.size(), 2u);
    EXPECT_TRUE(showsPicture(panelMain, 796, 446));
    const std::vector<uint8_t> bytes = textureBytes(panelMain);
    const std::vector<uint8_t> yellow = placeholder(panelMain);
    // One point in the strip right of the picture (x from 796), one in the strip below it (y from
    // 446), and the corner where both meet.
    for (const auto& [x, y] : {std::pair{797u, 200u}, {400u, 448u}, {799u, 449u}}) {
        EXPECT_EQ(std::memcmp(pixel(bytes, 800, x, y), pixel(yellow, 800, x, y), 4), 0) << x;
    }
}

struct PictureSize {
    uint32_t width, height, swapchainWidth, swapchainHeight;
};

TEST_F(FrameSource, smallAndOddPicturesGetTheClampedEvenSize) {
    start();
    frame();
    // 100 is raised to the minimum of 128, 129 is rounded up to the even 130, and 1024 x 600 is
    // kept. Each row is more than 8 pixels from the one before on some side, so each gets a new
    // swapchain.
    for (const PictureSize c :
         {PictureSize{100, 100, 128, 128}, {129, 200, 130, 200}, {1024, 600, 1024, 600}}) {
        main.publish(c.width, c.height);
        // Two frames, because the first makes the new swapchain and the panel sits that one out.
        frames(2);
        EXPECT_EQ(panel(panelMain).width, c.swapchainWidth);
        EXPECT_EQ(panel(panelMain).height, c.swapchainHeight);
        EXPECT_TRUE(showsPicture(panelMain, c.width, c.height)) << c.width;
    }
    // Beside the 100 x 100 picture, the 128 x 128 placeholder showed through.
}

TEST_F(FrameSource, theWholePictureIsReadFromARegionOfExactlyItsSize) {
    start();
    frame();
    main.publish(1024, 600); // the last pixel is the region's last four bytes
    frames(2);
    EXPECT_TRUE(showsPicture(panelMain, 1024, 600));
}

TEST_F(FrameSource, headersThatLieAboutTheSizeAreIgnored) {
    start();
    frames(2);
    const std::vector<uint8_t> before = textureBytes(panelMain);
    // The rows lie just outside the accepted 64 to 1024 by 64 to 600, then far outside. The last
    // also tests the arithmetic: in 32 bits, 0xFFFFFFFF * 0xFFFFFFFF * 4 wraps to 4, so a check of
    // the byte count alone could let it through.
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{0, 0},
                               {63, 100},
                               {100, 63},
                               {1025, 600},
                               {1024, 601},
                               {1920, 1080},
                               {0xFFFFFFFF, 0xFFFFFFFF}}) {
        main.header(w, h);
        frame();
        EXPECT_EQ(textureBytes(panelMain), before) << w << " x " << h;
    }
    EXPECT_EQ(runtime.swapchainCreates.size(), 2u);
}

TEST_F(FrameSource, aWrongMagicMakesTheRegionInvisibleRequestsIncluded) {
    start();
    frames(2);
    const std::vector<uint8_t> before = textureBytes(panelMain);
    main.picture(800, 450);
    // Size, publishing flag and pixels are all acceptable here, which leaves the magic as the one
    // reason to ignore the region.
    main.header(800, 450, 1, 1, 0, 0x31525654);
    const size_t mark = logMark();
    frames(2);
    EXPECT_EQ(textureBytes(panelMain), before);
    EXPECT_EQ(eventsSince(mark), lines({})) << "no recenter either";
}

TEST_F(FrameSource, whenTheAppStopsThePlaceholderComesBackAndGoesWhenItResumes) {
    start();
    frame();
    main.publish(800, 450);
    frame();
    EXPECT_TRUE(showsPicture(panelMain, 800, 450));
    // Only the header changes, the fourth argument being the publishing flag. The pixels stay in
    // the region, so raising the flag again below is enough to bring the same picture back.
    main.header(800, 450, 1, 0);
    frame();
    EXPECT_EQ(textureBytes(panelMain), placeholder(panelMain));
    EXPECT_FALSE(panel(panelMain).hasSourcePicture);
    // A second frame without the app checks that the placeholder stays and the old picture does
    // not return.
    frame();
    EXPECT_EQ(textureBytes(panelMain), placeholder(panelMain));
    main.header(800, 450, 1, 1);
    frame();
    EXPECT_TRUE(showsPicture(panelMain, 800, 450));
}

TEST_F(FrameSource, thePictureIsTakenEveryFrameUnlessItsSequenceIsTheForbiddenOne) {
    start();
    frame();
    main.publish(800, 450, 7, 1);
    frame();
    EXPECT_TRUE(showsPicture(panelMain, 800, 450, 1));
    main.picture(800, 450, 2); // new content, same sequence
    frame();
    EXPECT_TRUE(showsPicture(panelMain, 800, 450, 2));
    // Each step has its own seed, so the panel shows which picture it holds: seed 3 is in the
    // region, yet seed 2 must remain.
    main.publish(800, 450, 0xFFFFFFFF, 3);
    frame();
    EXPECT_TRUE(showsPicture(panelMain, 800, 450, 2)) << "sequence 0xFFFFFFFF is never taken";
}

TEST_F(FrameSource, theFirstValidHeaderAsksForARecentreUnlessItSaysOtherwise) {
    start();
    frame();
    main.publish(800, 450);
    main.set(0x18, 0);
    inputs.publish(800, 450);
    frame();
    const std::string recentered = "RECENTER[0] -> panel activado y recentrado frente al piloto.";
    // The prefix fits both panels, so a recentre of Inputs logged after Main's would be the line
    // found here.
    EXPECT_EQ(lastLine("RECENTER["), recentered) << "Main at first contact";
    const size_t mark = logMark();
    // The counter is unchanged in this frame and goes from 0 to 1 before the next, so two frames
    // must log exactly one save and one recentre, in that order.
    frame();
    main.set(0x18, 1);
    frame();
    EXPECT_EQ(eventsSince(mark), lines({"SAVE[0]: guardado (modo world)", recentered.c_str()}))
        << "every change of the counter, once";
}

TEST_F(FrameSource, aRequestWorksWhileTheAppIsNotPublishing) {
    start();
    frame();
    // The size is 0 x 0 and nothing is published, so the request counter, 5, must be read apart
    // from the checks a picture has to pass.
    main.header(0, 0, 1, 0, 5);
    frame();
    EXPECT_EQ(lastLine("RECENTER["),
              "RECENTER[0] -> panel activado y recentrado frente al piloto.");
}

TEST_F(FrameSource, aLateAppIsFoundWithinTwoSecondsOfTryingWhileThePanelIsShown) {
    main.remove();
    inputs.remove();
    start();
    panel(panelInputs).visible = false;
    uint64_t connectedAt = 0;
    const uint64_t started = machine().tick;
    std::optional<FrameSourceRegion> late;
    // The bound of 800 steps of 11 ms is 8800 ms, well past the expected connection, so a layer
    // that never connects fails the test instead of hanging it.
    for (int i = 0; i < 800 && connectedAt == 0; ++i) {
        wait(11);
        // The region appears at 5005 ms, between two tries. Each try falls on the first 11 ms step
        // at least 2000 ms after the last one: 11, 2013, 4015, then 6017, which finds it.
        if (machine().tick - started >= 5000 && !late) {
            late.emplace(frame_source::mainRegionName);
        }
        frame();
        if (lastLine("Panel[0] app conectada (retry).") != "") {
            connectedAt = machine().tick - started;
        }
    }
    // Tried at the first shown frame and every 2 s after: 11 ms, about 2011, 4011, 6011.
    EXPECT_GE(connectedAt, 6000u);
    EXPECT_LT(connectedAt, 6030u);
    // One open comes from start() and four from the frames' tries, the last of which succeeds.
    EXPECT_EQ(machine().fileMappingOpens[frame_source::mainRegionName], 1 + 4);
    EXPECT_EQ(machine().fileMappingOpens[frame_source::inputsRegionName], 1)
        << "a hidden panel is not looked for";
    late->publish(800, 450);
    frames(2);
    EXPECT_TRUE(showsPicture(panelMain, 800, 450));
}

TEST_F(FrameSource, aRegionTooSmallToMapIsDroppedSilentlyAtEveryTry) {
    main.remove();
    start();
    FrameSourceRegion small(frame_source::mainRegionName, frame_source::regionSize - 4096);
    const size_t mark = logMark();
    for (int i = 0; i < 3; ++i) {
        // A full retry interval passes before each frame, so each of the three frames tries the
        // small region again.
        wait(2000);
        frame();
    }
    EXPECT_EQ(lastLine("Panel[0] app conectada"), "");
    EXPECT_EQ(machine().mappings.size(), 1u) << "Inputs' own; the small one is closed at once";
    EXPECT_EQ(eventsSince(mark), lines({}));
}

TEST_F(FrameSource, aPictureSizeChangingEveryFrameKeepsAtMostThreeSwapchains) {
    start();
    for (int i = 0; i < 12; ++i) {
        // The two sizes are far more than 8 pixels apart, so no frame can reuse the swapchain of
        // the one before.
        const bool wide = i % 2 == 0;
        main.publish(wide ? 1024 : 320, wide ? 600 : 180, uint32_t(i), uint8_t(i));
        frame();
        // Up to three for Main, counting replaced ones not yet destroyed, and one for Inputs.
        EXPECT_LE(runtime.aliveCount(ObjectKind::swapchain), 3 + 1);
        EXPECT_EQ(lastQuad(panelMain), nullptr) << "every frame brings a new swapchain";
    }
}

TEST_F(FrameSource, aRefusedSizeChangeCutsThePictureToTheOldSwapchain) {
    start();
    frame();
    // A single refusal is scheduled, so the next frame's attempt at the same size goes through.
    runtime.fail("xrCreateSwapchain", XR_ERROR_LIMIT_REACHED);
    main.publish(1000, 300);
    frame();
    EXPECT_EQ(lastLine("ERROR: swapchain[0]"), "ERROR: swapchain[0] 1000x300 rechazada (-10).");
    EXPECT_NE(lastQuad(panelMain), nullptr);
    // The old swapchain is 800 x 450: of the 1000 x 300 picture, 800 columns fit and all 300 rows
    // do.
    EXPECT_TRUE(showsPicture(panelMain, 800, 300)) << "cut at the right";
    frame();
    EXPECT_EQ(lastLine("Swapchain[0]"), "Swapchain[0] -> 1000x300 (3 imagenes).") << "tried again";
}

// Every threshold of the companion app's pictures, with a row on each side of its edge. Sizes
// are even once made a swapchain's, so the 8-pixel tolerance's two sides are 8 and 10.
struct PictureEdge {
    uint32_t width, height;
    bool taken;    // the picture reaches the panel
    bool followed; // the swapchain is made anew at its size
};

TEST_F(FrameSource, theSizeToleranceAndTheAcceptedSizesEachHaveTwoSides) {
    // Every row starts from an 800 x 450 swapchain. A width of 792 is 8 away and keeps it, while
    // 790 is 10 away and replaces it. A rejected size such as 63 or 1025 is neither taken nor
    // followed.
    const PictureEdge edges[] = {
        {792, 450, true, false},  {790, 450, true, true},    {808, 450, true, false},
        {810, 450, true, true},   {800, 442, true, false},   {800, 440, true, true},
        {800, 458, true, false},  {800, 460, true, true},    {64, 450, true, true},
        {63, 450, false, false},  {800, 64, true, true},     {800, 63, false, false},
        {1024, 450, true, true},  {1025, 450, false, false}, {800, 600, true, true},
        {800, 601, false, false},
    };
    for (const PictureEdge& edge : edges) {
        SCOPED_TRACE(std::to_string(edge.width) + " x " + std::to_string(edge.height));
        main.header(800, 450, 1, 0); // not publishing until the session runs
        start();
        frame();
        main.publish(edge.width, edge.height);
        const size_t created = runtime.swapchainCreates.size();
        frames(2);
        EXPECT_EQ(runtime.swapchainCreates.size(), created + (edge.followed ? 1 : 0));
        // The last pixel that both the picture and the panel have. A picture 808 wide in the kept
        // 800 gives x = 799, and one 792 wide gives 791. For a rejected picture the point must
        // hold something else.
        const uint32_t x = std::min(edge.width, panel(panelMain).width) - 1;
        const uint32_t y = std::min(edge.height, panel(panelMain).height) - 1;
        const std::vector<uint8_t> bytes = textureBytes(panelMain);
        EXPECT_EQ(isPicturePixel(pixel(bytes, panel(panelMain).width, x, y), x, y, 1), edge.taken)
            << "the picture's last pixel";
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        // Panel sizes and other state would otherwise carry over to the next row, which counts on
        // starting at 800 x 450. The session is destroyed first, while the state still holds its
        // objects.
        layerState = LayerState{};
    }
}

// A region that is not there is looked for again 2000 ms after the last try, not a millisecond
// sooner.
TEST_F(FrameSource, aMissingRegionIsTriedAgainTwoSecondsAfterTheLastTryAndNotBefore) {
    main.remove();
    start();
    panel(panelInputs).visible = false;
    frame(); // the first try of the frames
    // The count so far, taken as a base so that the steps below check only what each wait adds.
    int tries = machine().fileMappingOpens[frame_source::mainRegionName];
    // At 1999 ms nothing is tried, and 1 ms more makes it 2000 and due. The frame at 1999 must not
    // restart the interval, or the next would not try. The second pair shows that time is counted
    // from the latest try.
    for (const auto& [after, tried] :
         {std::pair{1999, false}, {1, true}, {1999, false}, {1, true}}) {
        wait(uint64_t(after));
        frame();
        tries += tried ? 1 : 0;
        EXPECT_EQ(machine().fileMappingOpens[frame_source::mainRegionName], tries)
            << after << " ms later";
    }
}
