// The placeholder picture: a state colour inside a black frame with red corners.
#include <gtest/gtest.h>

#include "panels/placeholder.h"
#include "support/placeholder_colours.h"

namespace {

using namespace colours;

// The index counts pixels row by row and then multiplies by 4, the bytes in a pixel: in an 800
// wide panel, (400, 225) is pixel 225 * 800 + 400 = 180400, at byte 721600. Nothing checks the
// bounds, so x must stay below panel.width and y below panel.height.
Bgra at(const PanelState& panel, uint32_t x, uint32_t y) {
    return Bgra::at(panel.pixels.data() + (size_t(y) * panel.width + x) * 4);
}

// The caller sets only the id and the size; paintPlaceholder has to size the pixel buffer itself.
PanelState painted(PanelId id, uint32_t width, uint32_t height, bool editing, bool anchored) {
    PanelState panel;
    panel.id = id;
    panel.width = width;
    panel.height = height;
    paintPlaceholder(panel, editing, anchored);
    return panel;
}

} // namespace

TEST(Placeholder, mainPanelIsYellowInsideAFrameWithRedCorners) {
    const PanelState main = painted(panelMain, 800, 450, false, false);
    ASSERT_EQ(main.pixels.size(), 800u * 450 * 4);
    EXPECT_EQ(at(main, 0, 0), black);
    EXPECT_EQ(at(main, 15, 15), red);
    EXPECT_EQ(at(main, 400, 225), yellow);
    EXPECT_EQ(at(main, 785, 15), red);
    EXPECT_EQ(at(main, 795, 445), black);
    // Columns 9 and 10 pin the frame at 10 pixels wide, and 21 and 22 below pin the last column of
    // the red square. At the bottom the frame starts at row 440, which is 450 - 10.
    EXPECT_EQ(at(main, 9, 225), black);
    EXPECT_EQ(at(main, 10, 225), yellow);
    EXPECT_EQ(at(main, 21, 21), red);
    EXPECT_EQ(at(main, 22, 21), yellow);
    EXPECT_EQ(at(main, 15, 435), red);
    EXPECT_EQ(at(main, 15, 440), black);
    EXPECT_EQ(at(main, 400, 440), black);
}

TEST(Placeholder, theColourTellsTheState) {
    EXPECT_EQ(at(painted(panelInputs, 800, 450, false, false), 400, 225), sky);
    EXPECT_EQ(at(painted(panelInputs, 800, 450, true, false), 400, 225), orange);
    // Both flags are true here, so the result shows which one wins.
    EXPECT_EQ(at(painted(panelMain, 800, 450, true, true), 400, 225), green)
        << "anchored is tested before editing";
    EXPECT_EQ(at(painted(panelInputs, 800, 450, false, true), 400, 225), green);
}

TEST(Placeholder, theSmallestSwapchainStillHasItsFrameAndCorners) {
    const PanelState small = painted(panelMain, 128, 128, false, false);
    EXPECT_EQ(at(small, 5, 64), black);
    EXPECT_EQ(at(small, 15, 15), red);
    // The far corner is measured from the far edges: the frame begins at 128 - 10 = 118, and 112
    // lies just inside it. The yellow at (64, 15) shows that the two upper corners do not meet
    // even at this size.
    EXPECT_EQ(at(small, 112, 112), red);
    EXPECT_EQ(at(small, 64, 15), yellow);
    EXPECT_EQ(at(small, 64, 64), yellow);
    EXPECT_EQ(at(small, 118, 64), black);
}

TEST(Placeholder, everyPixelIsOpaqueAfterARepaintAtANewSize) {
    PanelState panel = painted(panelMain, 800, 450, false, false);
    // Only the size changes; the buffer still holds 800 x 450 pixels until the repaint resizes it.
    panel.width = 1024;
    panel.height = 600;
    paintPlaceholder(panel, false, false);
    ASSERT_EQ(panel.pixels.size(), 1024u * 600 * 4);
    // Byte 3 of each four is alpha. ASSERT stops at the first wrong one instead of reporting up to
    // 614400 pixels.
    for (size_t i = 3; i < panel.pixels.size(); i += 4) {
        ASSERT_EQ(panel.pixels[i], 255) << i;
    }
    // Row 590 is the first of the bottom frame, 600 - 10, so the frame has moved with the new
    // size.
    EXPECT_EQ(at(panel, 1013, 590), black);
    EXPECT_EQ(at(panel, 1005, 580), red);
}
