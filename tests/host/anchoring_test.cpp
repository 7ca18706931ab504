// Recentring in front of the driver, and fixing a panel to the car and freeing it again,
// driven through the frame hook with the shortcuts and the head pose a session would have.
#include "host/harness.h"
#include "placement/anchoring.h"
#include "placement/pose_math.h"
#include "support/expect_near.h"
#include "support/regions.h"

namespace {

// Counts newline characters, so an empty file gives 0 and an unterminated last line is not
// counted. The fixing test uses it to tell a car file, 23 lines, from a world file, 9.
long lineCount(const std::string& text) {
    return long(std::count(text.begin(), text.end(), '\n'));
}

const char* const recentredMain = "RECENTER[0] -> panel activado y recentrado frente al piloto.";
const char* const recentredInputs = "RECENTER[1] -> panel activado y recentrado frente al piloto.";

} // namespace

class Anchoring : public LayerHarness {
protected:
    // Fixing a panel needs the head position from telemetry, so the region is filled before
    // start(). The closing frame() uses up the session's first frame, which carries no quads;
    // after it a single frame is enough for lastQuad() to find one.
    void SetUp() override {
        telemetry.standard();
        sittingAt(-0.5f, 0.6f, -0.1f); // the layer sees (-0.1, 0.6, 0.5)
        start();
        frame();
    }
    // The simulator's DriverHeadPosX, Y and Z.
    void sittingAt(float x, float y, float z) { telemetry.head(x, y, z); }
    // Only changes what the runtime will answer: the layer learns of the new pose in the next
    // frame, so a test runs frame() or a shortcut before it looks at a quad.
    void lookFrom(XrVector3f position, XrQuaternionf orientation = {0, 0, 0, 1}) {
        runtime.headPose = {orientation, position};
    }
    // Edit mode on, a left double click, edit mode off: how a driver fixes a panel.
    void doubleClickInEditMode() {
        shortcut('D');
        // The press and the release each get a frame of their own, because the layer looks at the
        // buttons from its frame hook and would miss a click that began and ended between two
        // frames.
        for (int click = 0; click < 2; ++click) {
            press({vk::leftButton});
            frame();
            release({vk::leftButton});
            frame();
            wait(100);
        }
        shortcut('D');
    }
    TelemetryRegion telemetry;
};

TEST_F(Anchoring, recentringPutsThePanelAheadOfTheEyesAndSaysSo) {
    // Below 0.4, so the recentre raises it to 0.45; the position expected further down is worked
    // out from that new scale and not from 0.3.
    panel(panelMain).scale = 0.3f;
    const size_t mark = logMark();
    shortcut('C');
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)", recentredMain, "PANEL[0] RECENTRADO."}));
    const XrCompositionLayerQuad* quad = lastQuad(panelMain);
    ASSERT_NE(quad, nullptr);
    // 0.225 m wide at 0.45: its right edge 0.01 m left of the pair's middle.
    expectNear(quad->pose.position, {-0.1125f, -0.08f, -0.65f});
    expectNear(quad->pose.orientation, {0, 0, 0, 1});
    EXPECT_EQ(panel(panelMain).scale, 0.45f);
    // The new place is in the file as soon as the shortcut is handled, without waiting for the
    // session to end.
    EXPECT_NE(configFile(panelMain).find("px=-0.1125\r\npy=-0.08\r\npz=-0.65\r\n"),
              std::string::npos);

    shortcut('X'); // Inputs becomes the active panel
    panel(panelInputs).scale = 0.4f;
    shortcut('C');
    // Main's right edge is at -0.1125 + 0.1125 = 0. With the 0.02 m gap Inputs' left edge is at
    // 0.02, and half its width at scale 0.4 is 0.1, which puts its centre at 0.12.
    expectNear(lastQuad(panelInputs)->pose.position, {0.12f, -0.08f, -0.65f});
    EXPECT_EQ(panel(panelInputs).scale, 0.4f) << "0.4 is kept";
}

TEST_F(Anchoring, recentringFollowsATurnedHead) {
    const XrQuaternionf lookingLeft = quatFromAngles(0, 90, 0);
    lookFrom({0, 1.2f, 0}, lookingLeft);
    shortcut('C');
    const XrCompositionLayerQuad* quad = lastQuad(panelMain);
    ASSERT_NE(quad, nullptr);
    // At scale 1 Main is 0.5 m wide, so ahead of the eyes it sits at (-0.25, -0.08, -0.65). A
    // quarter turn to the left makes that (-0.65, -0.08, 0.25), and the head's height of 1.2
    // brings y to 1.12.
    expectNear(quad->pose.position, {-0.65f, 1.12f, 0.25f});
    expectNear(quad->pose.orientation, lookingLeft);
}

namespace {

// Where Inputs' quad lies in Main's: the two must share a plane and an orientation, and then
// the gap is what lies between Main's right edge and Inputs' left one.
struct PairGeometry {
    XrVector3f inputsInMain;
    float gap;
};

// Turning the offset by the conjugate of Main's orientation gives it in Main's own axes, where x
// runs along the panel. For centres at -0.1125 and 0.12 and widths 0.225 and 0.2, the offset is
// 0.2325 and the gap 0.2325 - 0.1 - 0.1125 = 0.02. The widths can be subtracted like this only if
// both quads face the same way.
PairGeometry pairGeometry(const XrCompositionLayerQuad& main,
                          const XrCompositionLayerQuad& inputs) {
    const XrVector3f offset = rotateVector(conjugateQuat(main.pose.orientation),
                                           inputs.pose.position + -1.0f * main.pose.position);
    return {offset, offset.x - inputs.size.width / 2 - main.size.width / 2};
}

// The orientations are compared first because the gap means nothing without that. A failed ASSERT
// leaves only this helper, before the null pointer is used; the calling test goes on.
void expectSideBySide(const XrCompositionLayerQuad* main, const XrCompositionLayerQuad* inputs) {
    ASSERT_NE(main, nullptr);
    ASSERT_NE(inputs, nullptr);
    expectNear(inputs->pose.orientation, main->pose.orientation);
    const PairGeometry pair = pairGeometry(*main, *inputs);
    EXPECT_NEAR(pair.inputsInMain.z, 0.0f, 1e-5f) << "one plane";
    EXPECT_NEAR(pair.gap, 0.02f, 1e-5f) << "Inputs right of Main, 2 cm apart";
}

struct PairScales {
    float main, inputs;
    float mainAfter, inputsAfter; // a recentre makes a scale below 0.4 0.45
};

} // namespace

TEST_F(Anchoring, atTheDefaultPlaceThePanelsHangSideBySide) {
    frame(); // the first frame after set-up carries no panel
    expectSideBySide(lastQuad(panelMain), lastQuad(panelInputs));
    // Compared here because expectSideBySide() checks the plane and the gap but not the height.
    EXPECT_EQ(lastQuad(panelMain)->pose.position.y, lastQuad(panelInputs)->pose.position.y);
}

TEST_F(Anchoring, afterARecentreThePanelsHangSideBySideAtTheirOwnScales) {
    // The scales differ widely within a pair, so a place worked out from the other panel's scale,
    // or from the scale before it was raised, would show up as a wrong gap.
    const PairScales cases[] = {{1.0f, 1.0f, 1.0f, 1.0f},
                                {1.5f, 0.5f, 1.5f, 0.5f},
                                {0.3f, 3.0f, 0.45f, 3.0f},
                                {3.0f, 0.35f, 3.0f, 0.45f}};
    // Straight ahead, and a head turned and tipped: the pair follows the eyes.
    const XrPosef heads[] = {{{0, 0, 0, 1}, {0, 0, 0}},
                             {quatFromAngles(-10, 35, 4), {0.1f, 1.1f, -0.2f}}};
    for (const XrPosef& head : heads) {
        for (const PairScales& c : cases) {
            lookFrom(head.position, head.orientation);
            panel(panelMain).scale = c.main;
            panel(panelInputs).scale = c.inputs;
            // The second 'X' makes Main the active panel again, which the next round of the loop
            // relies on when it starts with 'C'.
            shortcut('C'); // Main is active
            shortcut('X');
            shortcut('C');
            shortcut('X');
            EXPECT_EQ(panel(panelMain).scale, c.mainAfter);
            EXPECT_EQ(panel(panelInputs).scale, c.inputsAfter);
            SCOPED_TRACE(testing::Message() << "scales " << c.main << " and " << c.inputs);
            expectSideBySide(lastQuad(panelMain), lastQuad(panelInputs));
        }
    }
}

// With no predicted display time there is no moment at which to locate the head, so the recentre
// falls back on the placement in the file. The log lines are the same as for an ordinary recentre.
TEST_F(Anchoring, beforeAnyFrameWasWaitedRecentringRestoresTheSavedPlacement) {
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    // Written between the two sessions: createSession() loads it, and the destroySession() above
    // can no longer save over it.
    writeConfig(panelMain, "mode=world\nscale=1.5\npx=0.1\npy=0.2\npz=-0.9\nqw=1\n");
    layerState.predictedDisplayTime = 0;
    ASSERT_EQ(createSession(), XR_SUCCESS);
    // Values unlike those in the file, so that -0.9 and 1.5 at the end can only have come from the
    // saved placement.
    panel(panelMain).pose.position = {3, 3, 3};
    panel(panelMain).scale = 0.5f;
    // The keys are held with press() because shortcut() runs whole frames, and those would supply
    // the display time this test must do without.
    press({vk::control, vk::shift, 'C'});
    const size_t mark = logMark();
    endFrameOnly(); // no xrWaitFrame: no predicted display time yet
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)", recentredMain, "PANEL[0] RECENTRADO."}));
    EXPECT_EQ(panel(panelMain).pose.position.z, -0.9f);
    EXPECT_EQ(panel(panelMain).scale, 1.5f);
}

TEST_F(Anchoring, recentringShowsAHiddenPanel) {
    shortcut('P');
    EXPECT_FALSE(panel(panelMain).visible);
    shortcut('C');
    EXPECT_TRUE(panel(panelMain).visible);
    EXPECT_NE(lastQuad(panelMain), nullptr);
}

// The head offset seen by the layer is (-0.1, 0.6, 0.5), so a headset at (0, 1.2, 0) puts the car
// at (0.1, 0.6, -0.5).
TEST_F(Anchoring, theCarPoseIsTheHeadsetMovedBackByTheHeadOffset) {
    lookFrom({0, 1.2f, 0});
    frame();
    XrPosef car{};
    ASSERT_TRUE(computeCarPose(car));
    expectNear(car.position, {0.1f, 0.6f, -0.5f});
    expectNear(car.orientation, {0, 0, 0, 1});
}

TEST_F(Anchoring, fixingAndFreeingLeavesThePanelWhereItWas) {
    lookFrom({0.05f, 1.1f, 0.02f}, quatFromAngles(5, 20, 0));
    frame();
    const XrPosef before = lastQuad(panelMain)->pose;
    const size_t mark = logMark();
    doubleClickInEditMode();
    // Two saves are expected: one when the panel is fixed and one when edit mode is left.
    EXPECT_EQ(eventsSince(mark),
              lines({"EDIT[0] -> ON (Panel activo: Main)", "SAVE[0]: guardado (modo car)",
                     "FIX[0]: panel anclado al coche. (Verde)", "SAVE[0]: guardado (modo car)",
                     "EDIT[0] -> OFF (guardado automatico)"}));
    EXPECT_EQ(panel(panelMain).anchorMode, AnchorMode::car);
    expectNear(lastQuad(panelMain)->pose.position, before.position);
    expectNear(lastQuad(panelMain)->pose.orientation, before.orientation);
    EXPECT_EQ(lineCount(configFile(panelMain)), 23);

    // Freeing it: a double click in edit mode again (edit mode on lets go of the car first).
    shortcut('D');
    EXPECT_EQ(panel(panelMain).anchorMode, AnchorMode::world);
    EXPECT_EQ(lastLine("EDIT[0]: "), "EDIT[0]: desanclado del auto.");
    shortcut('D');
    frame();
    expectNear(lastQuad(panelMain)->pose.position, before.position);
    EXPECT_EQ(configFile(panelMain).rfind("mode=world\r\n", 0), 0u);
    EXPECT_EQ(lineCount(configFile(panelMain)), 9);
}

TEST_F(Anchoring, toggleFreesACarPanelWithTheUnfixLine) {
    {
        // toggleCarAnchor() is called directly because switching edit mode on already frees a car
        // panel, with a different log line. Outside the frame hook the test has to hold the
        // layer's lock itself.
        std::lock_guard<LayerLock> guard(layerState.lock);
        toggleCarAnchor(panel(panelMain));
        const XrPosef fixedAt = carAnchoredPose(panel(panelMain));
        const size_t mark = logMark();
        toggleCarAnchor(panel(panelMain));
        EXPECT_EQ(logSince(mark),
                  lines({"SAVE[0]: guardado (modo world)", "UNFIX[0]: de vuelta a modo mundo."}));
        // The freed panel takes over the pose the car gave it, so nothing jumps on the way back to
        // world mode.
        expectNear(panel(panelMain).pose.position, fixedAt.position);
        EXPECT_FALSE(panel(panelMain).hasCarPoseAtFix);
    }
}

TEST_F(Anchoring, withoutTelemetryAFixIsRefusedAndNothingChanges) {
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    telemetry.remove();
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frame();
    shortcut('X'); // Inputs
    shortcut('D');
    const std::string file = configFile(panelInputs);
    const size_t mark = logMark();
    // Clicked by hand and not with doubleClickInEditMode(), which would also leave edit mode and
    // so save. Here the refusal must be the only event, and the file must stay byte for byte the
    // same.
    for (int click = 0; click < 2; ++click) {
        press({vk::leftButton});
        frame();
        release({vk::leftButton});
        frame();
    }
    EXPECT_EQ(eventsSince(mark), lines({"FIX[1]: no se pudo calcular pose del auto."}));
    EXPECT_EQ(panel(panelInputs).anchorMode, AnchorMode::world);
    EXPECT_EQ(configFile(panelInputs), file);
}

TEST_F(Anchoring, aCarPanelFollowsTheCarButNeverTurnsWithTheHead) {
    lookFrom({0, 1.2f, 0});
    frame();
    doubleClickInEditMode();
    frame();
    const XrPosef fixed = lastQuad(panelMain)->pose;

    lookFrom({0.1f, 1.2f, 0}); // the car, and the driver in it, 0.1 m to the right
    frame();
    expectNear(lastQuad(panelMain)->pose.position,
               {fixed.position.x + 0.1f, fixed.position.y, fixed.position.z}, 1e-5f);
    expectNear(lastQuad(panelMain)->pose.orientation, fixed.orientation);

    const XrQuaternionf turned = quatFromAngles(0, 30, 0);
    lookFrom({0, 1.2f, 0}, turned); // the head turns; the head offset moves the car's origin
    frame();
    // The car's origin is the head plus the turned, negated head offset. A turn of 30 degrees
    // takes it from (0.1, 0.6, -0.5) to about (-0.163, 0.6, -0.483), and the panel shifts by that
    // difference while its orientation stays.
    const XrVector3f carNow = rotateVector(turned, {0.1f, -0.6f, -0.5f}) + XrVector3f{0, 1.2f, 0};
    const XrVector3f carThen{0.1f, 0.6f, -0.5f};
    expectNear(lastQuad(panelMain)->pose.position,
               {fixed.position.x + carNow.x - carThen.x, fixed.position.y + carNow.y - carThen.y,
                fixed.position.z + carNow.z - carThen.z},
               1e-5f);
    expectNear(lastQuad(panelMain)->pose.orientation, fixed.orientation);
}

TEST_F(Anchoring, withoutAHeadPoseACarPanelStaysWhereItWasFixed) {
    doubleClickInEditMode();
    frame();
    const XrPosef fixed = lastQuad(panelMain)->pose;
    runtime.headFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT; // position lost
    // Far from the earlier pose, so a layer that used the position in spite of the missing flag
    // would visibly move the panel.
    lookFrom({1, 1, 1});
    frame();
    expectNear(lastQuad(panelMain)->pose.position, fixed.position);
}

// The first save comes from freeing the panel, the second from the recentre. Both say world
// because the mode has changed before the first one is written.
TEST_F(Anchoring, recentringACarPanelFreesItFirstWithTwoSaves) {
    doubleClickInEditMode();
    const size_t mark = logMark();
    shortcut('C');
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)", "SAVE[0]: guardado (modo world)",
                     recentredMain, "PANEL[0] RECENTRADO."}));
    EXPECT_EQ(panel(panelMain).anchorMode, AnchorMode::world);
}

TEST_F(Anchoring, aPanelFixedWhenTheSessionEndedComesBackFixed) {
    doubleClickInEditMode();
    // Ending the session writes the car mode to the file and then resets the panel in memory, so
    // the mode found in the next session can only come from the file.
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(configFile(panelMain).rfind("mode=car\r\n", 0), 0u);
    EXPECT_EQ(panel(panelMain).anchorMode, AnchorMode::world) << "the record is reset";
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_EQ(lastLine("LOAD[0]"), "LOAD[0]: config cargada (modo car, ancla auto)");
    EXPECT_EQ(panel(panelMain).anchorMode, AnchorMode::car);
    frames(2);
    EXPECT_EQ(lastLine("INJECT[0]").find(" mode=1 ") != std::string::npos, true);
}
