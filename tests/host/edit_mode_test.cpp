// Edit mode: the mouse slides, pushes, scales and turns the active panel in its own axes, and
// double clicks fix it to the car or free it. Driven frame by frame, as a driver moves a mouse.
#include "host/harness.h"
#include "placement/pose_math.h"
#include "support/expect_near.h"
#include "support/regions.h"

namespace {

// Plays mouse gestures on the main panel one frame at a time and checks the pose, the scale, the
// car anchor and the log lines they leave. The buttons are bits, so mouse() can hold several at
// once; a gesture is a press, one or more moves and a frame with none, which ends it. The fixture
// leaves the panel in edit mode with the cursor at 100, 100. A drag first has to pass a threshold,
// so many tests spend one move on that before they measure.
enum Buttons { none = 0, left = 1, right = 2, middle = 4 };

constexpr float placeTolerance = 2e-6f; // metres, after a few moves in single precision

} // namespace

class EditGestures : public LayerHarness {
protected:
    void SetUp() override {
        telemetry.standard();
        start();
        frame();
        moveCursor(100, 100);
        shortcut('D');
        // A fatal failure in SetUp keeps the test body from running, so no gesture is judged on a
        // panel that is not in edit mode.
        ASSERT_TRUE(panel(panelMain).editing);
    }
    // One frame with these buttons held and the cursor here.
    void mouse(int buttons, int32_t x, int32_t y) {
        // All three keys are written on each call, so a button left out of the mask is released.
        // Keys and cursor are both set before the frame, which sees them change together.
        machine().keys[vk::leftButton] = (buttons & left) != 0;
        machine().keys[vk::rightButton] = (buttons & right) != 0;
        machine().keys[vk::middleButton] = (buttons & middle) != 0;
        moveCursor(x, y);
        frame();
    }
    // The press and the release need a frame each, or the layer would never see the button down.
    void click(int button, int32_t x, int32_t y) {
        mouse(button, x, y);
        mouse(none, x, y);
    }
    XrPosef pose() const { return layerState.panels[panelMain].pose; }
    // Turns a direction in the panel's own axes into one in the room, using the orientation at the
    // time of the call. It has to be called before any gesture that turns the panel.
    XrVector3f along(const XrVector3f& axis, float metres) const {
        return metres * rotateVector(pose().orientation, axis);
    }
    std::vector<std::string> saves(size_t mark) const {
        std::vector<std::string> found;
        for (const std::string& line : eventsSince(mark)) {
            // FIX and UNFIX lines are left out here; tests that care about their order use
            // eventsSince() directly.
            if (line.rfind("SAVE[", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    TelemetryRegion telemetry;
};

TEST_F(EditGestures, aLeftDragStartsPastEightPixelsAndSlidesThePanelInItsPlane) {
    mouse(left, 100, 100);
    const XrPosef start = pose();
    mouse(left, 105, 100);
    mouse(left, 110, 100); // past the threshold: the drag starts, the panel stays
    expectNear(pose().position, start.position, placeTolerance);
    // The next 10 pixels at 0.0008 metres each make 0.008. From here to the end of the test this
    // name hides the button called right.
    const XrVector3f right = along({1, 0, 0}, 0.008f);
    mouse(left, 120, 100);
    expectNear(pose().position, start.position + right, placeTolerance);
    // Screen y grows downwards, so going from 100 to 50... is 50 pixels up and 0.04 metres along
    // the panel's upward axis.
    const XrVector3f up = along({0, 1, 0}, 0.04f);
    const XrPosef before = pose();
    const size_t mark = logMark();
    mouse(left, 120, 50);
    expectNear(pose().position, before.position + up, placeTolerance);
    EXPECT_EQ(saves(mark).size(), 0u) << "nothing is saved while the gesture lasts";
    mouse(none, 120, 50);
    EXPECT_EQ(saves(mark), lines({"SAVE[0]: guardado (modo world)"}));
    frame();
    expectNear(lastQuad(panelMain)->pose.position, pose().position, placeTolerance);
}

TEST_F(EditGestures, aRightDragPushesThePanelAwayAndScalesIt) {
    mouse(right, 100, 100);
    // Nine pixels are just enough to start a right drag; the pose to measure from is read after
    // this step.
    mouse(right, 100, 91);
    const XrPosef start = pose();
    const XrVector3f away = along({0, 0, -1}, 0.08f);
    mouse(right, 100, -9); // 100 pixels up
    expectNear(pose().position, start.position + away, placeTolerance);
    // Vertical travel changes the distance and leaves the scale alone. The 100 pixels to the right
    // that follow add 0.004 each, from 1.0 to 1.4.
    EXPECT_FLOAT_EQ(panel(panelMain).scale, 1.0f);
    mouse(right, 200, -9);
    EXPECT_FLOAT_EQ(panel(panelMain).scale, 1.4f);
    const size_t mark = logMark();
    mouse(none, 200, -9);
    EXPECT_EQ(saves(mark), lines({"SAVE[0]: guardado (modo world)"}));
    EXPECT_NE(configFile(panelMain).find("scale=1.4\r\n"), std::string::npos);
}

TEST_F(EditGestures, aScaleStepThatWouldLeaveTheRangeIsDroppedButTheMoveStays) {
    // Set by hand near the upper limit of 3.0. Each step adds to the scale it finds in the panel,
    // so the test can also change it in the middle of the drag.
    panel(panelMain).scale = 2.9f;
    mouse(right, 100, 100);
    // Starts the drag with vertical travel, which leaves the scale at 2.9.
    mouse(right, 100, 110);
    const XrPosef start = pose();
    const XrVector3f closer = along({0, 0, -1}, -0.008f);
    mouse(right, 150, 120); // +0.2 would make 3.1; 10 pixels down pulls it closer
    EXPECT_FLOAT_EQ(panel(panelMain).scale, 2.9f);
    expectNear(pose().position, start.position + closer, placeTolerance);
    // The 50 pixels refused before are not made up for: these 10 add 0.04 to 2.9 and give 2.94.
    mouse(right, 160, 120);
    EXPECT_FLOAT_EQ(panel(panelMain).scale, 2.94f);
    panel(panelMain).scale = 0.32f;
    mouse(right, 150, 120);
    EXPECT_FLOAT_EQ(panel(panelMain).scale, 0.32f) << "0.28 is below the range";
    mouse(right, 155, 120);
    EXPECT_FLOAT_EQ(panel(panelMain).scale, 0.34f);
}

TEST_F(EditGestures, twoQuickClicksToggleTheCarAnchorOnceAndAThirdStartsANewPair) {
    const size_t mark = logMark();
    click(left, 100, 100);
    wait(100);
    // About 6 pixels from the first click, which is within the limit of 10 for the left button.
    click(left, 105, 103);
    EXPECT_EQ(lastEvent(), "FIX[0]: panel anclado al coche. (Verde)");
    wait(100);
    // The toggle used up both clicks. Without that, this one would pair with the second and free
    // the panel at once.
    click(left, 105, 103);
    EXPECT_EQ(panel(panelMain).anchorMode, AnchorMode::car) << "a third click is a first click";
    wait(100);
    click(left, 105, 103);
    EXPECT_EQ(lastEvent(), "UNFIX[0]: de vuelta a modo mundo.");
    // The save is logged before the line that announces the change, and it already names the new
    // mode.
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo car)", "FIX[0]: panel anclado al coche. (Verde)",
                     "SAVE[0]: guardado (modo world)", "UNFIX[0]: de vuelta a modo mundo."}));
}

TEST_F(EditGestures, clicksTooFarApartOrTooSlowAreSingleClicks) {
    const size_t mark = logMark();
    click(left, 100, 100);
    wait(100);
    click(left, 112, 100); // 12 pixels apart
    wait(400);
    // The second click was too far away to pair, so it became the first of a new pair; this one is
    // at the same place but reaches the 400 ms limit.
    click(left, 112, 100); // 400 ms after the last
    EXPECT_EQ(eventsSince(mark), lines({}));
}

TEST_F(EditGestures, bothOuterButtonsTipAndRollThePanel) {
    mouse(left | right, 100, 100);
    XrQuaternionf expected = pose().orientation;
    mouse(left | right, 100, 200);
    // Turning goes at 0.06 for each pixel, so 100 pixels make 6. The expected orientation carries
    // over into the second turn, which is made about the axes as already tipped.
    turnOrientation(expected, 6, 0, 0); // 100 pixels down: top edge towards the viewer
    expectNear(pose().orientation, expected);
    mouse(left | right, 200, 200);
    turnOrientation(expected, 0, 0, -6); // 100 pixels right: rolled clockwise
    expectNear(pose().orientation, expected);
    const size_t mark = logMark();
    mouse(none, 200, 200);
    EXPECT_EQ(saves(mark), lines({"SAVE[0]: guardado (modo world)"})) << "saved once";
}

TEST_F(EditGestures, twoTurnsEndedCloseTogetherAreADoubleClick) {
    // Thirty pixels of turning do not stop a release of both buttons from counting as a click. The
    // two releases are at the same place and 150 ms apart, so they pair.
    for (int turn = 0; turn < 2; ++turn) {
        mouse(left | right, 100, 100);
        mouse(left | right, 100, 130);
        mouse(none, 100, 130);
        wait(150);
    }
    EXPECT_EQ(panel(panelMain).anchorMode, AnchorMode::car);
    EXPECT_EQ(lastEvent(), "FIX[0]: panel anclado al coche. (Verde)");
}

TEST_F(EditGestures, aMiddleDragTurnsThePanelAboutItsOwnVertical) {
    XrQuaternionf expected = pose().orientation;
    mouse(middle, 100, 100);
    mouse(middle, 200, 100); // past the threshold in this very step: it turns at once
    turnOrientation(expected, 0, -6, 0);
    expectNear(pose().orientation, expected);
    const size_t mark = logMark();
    mouse(none, 200, 100);
    EXPECT_EQ(saves(mark), lines({"SAVE[0]: guardado (modo world)"}));
}

TEST_F(EditGestures, aShortMiddleGestureIsADragInTheRoomAndAClickInTheCar) {
    const XrQuaternionf start = pose().orientation;
    mouse(middle, 100, 100);
    mouse(middle, 112, 100); // 12 pixels: beyond 8, within 20
    // Taken after the turn and before the release, so the single save belongs to the end of the
    // gesture.
    const size_t mark = logMark();
    mouse(none, 112, 100);
    EXPECT_NE(pose().orientation.y, start.y) << "it turned";
    EXPECT_EQ(eventsSince(mark), lines({"SAVE[0]: guardado (modo world)"}));

    // Far from where the middle drag ended, so the first of these clicks starts a pair of its own.
    click(left, 300, 300);
    wait(50);
    click(left, 300, 300); // fixed to the car
    ASSERT_EQ(panel(panelMain).anchorMode, AnchorMode::car);
    const XrQuaternionf fixed = pose().orientation;
    const size_t clicks = logMark();
    for (int i = 0; i < 2; ++i) {
        mouse(middle, 100, 100);
        mouse(middle, 112, 100);
        mouse(none, 112, 100);
        wait(100);
    }
    // The first middle click logs nothing. The second saves while still in car mode, then the
    // toggle saves again in world mode and reports it.
    EXPECT_EQ(eventsSince(clicks),
              lines({"SAVE[0]: guardado (modo car)", "SAVE[0]: guardado (modo world)",
                     "UNFIX[0]: de vuelta a modo mundo."}))
        << "a middle double click saves, then toggles";
    // Those 12 pixels of travel turned nothing while the panel rode with the car.
    expectNear(pose().orientation, fixed);
}

TEST_F(EditGestures, aPanelRidingWithTheCarIgnoresEveryDragUntilADoubleClickFreesIt) {
    click(left, 100, 100);
    click(left, 100, 100);
    ASSERT_EQ(panel(panelMain).anchorMode, AnchorMode::car);
    frame();
    const XrPosef riding = lastQuad(panelMain)->pose;
    const float scale = panel(panelMain).scale;
    // The combined mask is an int while the single names are enum values, hence the casts that
    // give the list one type.
    for (int buttons : {int(left), int(right), int(middle), left | right}) {
        mouse(buttons, 100, 100);
        mouse(buttons, 160, 40);
        mouse(buttons, 220, 10);
        mouse(none, 220, 10);
        // Longer than the 400 ms limit, so releases of neighbouring rounds cannot pair and free
        // the panel.
        wait(500);
    }
    frame();
    // Compares the quads handed over for drawing, before and after, so a drag that changed just
    // the displayed placement would show too.
    expectNear(lastQuad(panelMain)->pose.position, riding.position, placeTolerance);
    expectNear(lastQuad(panelMain)->pose.orientation, riding.orientation);
    EXPECT_EQ(panel(panelMain).scale, scale);
    click(left, 50, 50);
    click(left, 50, 50);
    EXPECT_EQ(lastEvent(), "UNFIX[0]: de vuelta a modo mundo.");
    const XrPosef freed = pose();
    mouse(left, 50, 50);
    // These 20 pixels start the drag and the next 10 move the panel.
    mouse(left, 70, 50);
    mouse(left, 80, 50);
    EXPECT_NE(pose().position.x, freed.position.x) << "free again, it moves";
}

TEST_F(EditGestures, theMouseActsOnlyOnAnActivePanelInEditMode) {
    shortcut('X'); // Inputs is active, and not in edit mode
    const XrPosef main = pose();
    const XrPosef inputs = panel(panelInputs).pose;
    mouse(left, 100, 100);
    mouse(left, 150, 100);
    mouse(left, 200, 100);
    mouse(none, 200, 100);
    // Main was put into edit mode by SetUp but is no longer active, and Inputs is active but not
    // in edit mode, so neither may move.
    expectNear(pose().position, main.position, placeTolerance);
    expectNear(panel(panelInputs).pose.position, inputs.position, placeTolerance);
}

// Every threshold of the gestures, with a row on each side of its edge: what the driver did,
// and whether it became a drag (saved at its end) or a double click (the car anchor toggled).
struct GestureEdge {
    const char* name;
    int button;
    int32_t travel;    // pixels the button moves while held, to the right
    int32_t apart;     // pixels between the two clicks of a pair, to the right
    uint64_t interval; // milliseconds between the two releases
    bool onTheCar;     // the panel rides with the car
    bool drag;         // the first press became a drag
    bool toggled;      // the pair was a double click
};

TEST_F(EditGestures, everyGestureThresholdHasTwoSides) {
    // Taken together the rows say: a drag needs more than 8 pixels, left clicks pair below 10
    // pixels and middle clicks below 40, both in less than 400 ms. On the car a middle press may
    // travel 20 pixels and still be a click. The right button has no double click, so its row at 8
    // pixels yields neither result.
    const GestureEdge edges[] = {
        {"left travel 8 is a click", left, 8, 0, 100, false, false, true},
        {"left travel 9 is a drag", left, 9, 0, 100, false, true, false},
        {"right travel 8 is no drag", right, 8, 0, 100, false, false, false},
        {"right travel 9 is a drag", right, 9, 0, 100, false, true, false},
        {"middle travel 8 is a click", middle, 8, 0, 100, false, false, true},
        {"middle travel 9 is a drag", middle, 9, 0, 100, false, true, false},
        {"a middle click on the car travels up to 20", middle, 20, 0, 100, true, false, true},
        {"a middle press of 21 on the car is no click", middle, 21, 0, 100, true, false, false},
        {"left clicks 399 ms apart", left, 0, 0, 399, false, false, true},
        {"left clicks 400 ms apart", left, 0, 0, 400, false, false, false},
        {"left clicks 9 pixels apart", left, 0, 9, 100, false, false, true},
        {"left clicks 10 pixels apart", left, 0, 10, 100, false, false, false},
        {"middle clicks 39 pixels apart", middle, 0, 39, 100, false, false, true},
        {"middle clicks 40 pixels apart", middle, 0, 40, 100, false, false, false},
        {"middle clicks 399 ms apart", middle, 0, 0, 399, false, false, true},
        {"middle clicks 400 ms apart", middle, 0, 0, 400, false, false, false},
    };
    for (const GestureEdge& edge : edges) {
        SCOPED_TRACE(edge.name);
        if (edge.onTheCar) {
            click(left, 600, 600);
            click(left, 600, 600);
        }
        // Stops at once if the row before did not leave the panel in world mode, since later rows
        // would then fail for the wrong reason.
        ASSERT_EQ(panel(panelMain).anchorMode, edge.onTheCar ? AnchorMode::car : AnchorMode::world);
        wait(1000); // no click of before counts
        const AnchorMode before = panel(panelMain).anchorMode;
        const size_t mark = logMark();
        mouse(edge.button, 100, 100);
        mouse(edge.button, 100 + edge.travel, 100);
        mouse(none, 100 + edge.travel, 100);
        EXPECT_EQ(saves(mark).size(), edge.drag ? 1u : 0u) << "a drag is saved when it ends";
        wait(edge.interval);
        // The distance counts from where the first button went up, so travel is added first:
        // travel 9 and apart 0 click at 109.
        click(edge.button, 100 + edge.travel + edge.apart, 100);
        EXPECT_EQ(panel(panelMain).anchorMode != before, edge.toggled);
        // A double click frees a panel still on the car, after a wait that keeps the row's own
        // clicks from pairing with it.
        if (panel(panelMain).anchorMode == AnchorMode::car) {
            wait(1000);
            click(left, 600, 600);
            click(left, 600, 600);
        }
        // Drags have moved the panel, so placement and scale go back for the next row.
        panel(panelMain).pose = panel(panelMain).defaultPose;
        panel(panelMain).scale = 1.0f;
    }
}

// The scale stays within 0.3 and 3.0, both of them reachable.
TEST_F(EditGestures, theScaleReachesBothOfItsLimitsAndNoFurther) {
    const float step = 0.004f; // a pixel to the right
    struct ScaleEdge {
        float from;
        int32_t pixels;
        float to;
    };
    // The rows sit on the limits as single precision computes them.
    ASSERT_EQ((3.0f - step) + 1.0f * step, 3.0f);
    ASSERT_EQ((0.3f + step) + -1.0f * step, 0.3f);
    // One pixel from 2.996 lands on 3.0 and is kept; two would make 3.004, so the step is dropped
    // whole and the scale stays at 2.996 instead of stopping at 3.0. The lower limit mirrors this
    // from 0.304.
    for (const ScaleEdge edge : {ScaleEdge{3.0f - step, 1, 3.0f},
                                 {3.0f - step, 2, 3.0f - step},
                                 {0.3f + step, -1, 0.3f},
                                 {0.3f + step, -2, 0.3f + step}}) {
        SCOPED_TRACE(std::to_string(edge.from) + " by " + std::to_string(edge.pixels));
        panel(panelMain).scale = edge.from;
        mouse(right, 100, 100);
        mouse(right, 100, 110); // the drag starts
        mouse(right, 100 + edge.pixels, 110);
        EXPECT_EQ(panel(panelMain).scale, edge.to);
        // The button goes up so that the next row's press begins a new drag at 100, 100 and does
        // not continue this one.
        mouse(none, 100 + edge.pixels, 110);
    }
}
