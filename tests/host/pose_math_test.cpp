// Pose arithmetic: argument order, single precision, and no renormalisation.
#include <gtest/gtest.h>

#include <cmath>

#include "placement/pose_math.h"
#include "support/expect_near.h"

namespace {

// Used for the squared length alone; the other comparisons go through expectNear.
constexpr float tolerance = 1e-6f;

const XrPosef identity{{0, 0, 0, 1}, {0, 0, 0}};
// Sine and cosine of 45 degrees. A quaternion holds half the angle of its turn, so a turn of 90
// degrees has this value both on its axis and in w.
const float half = 0.70710678f;

} // namespace

// Angles are in degrees, in the order X, Y, Z. A positive quarter turn takes Y to Z about X, Z to
// X about Y, and X to Y about Z; a flipped sign or swapped argument would give another axis or a
// negative one.
TEST(PoseMath, rotationsFollowTheRightHandRule) {
    expectNear(rotateVector({0, 0, 0, 1}, {1, 2, 3}), {1, 2, 3});
    expectNear(rotateVector(quatFromAngles(90, 0, 0), {0, 1, 0}), {0, 0, 1});
    expectNear(rotateVector(quatFromAngles(0, 90, 0), {0, 0, 1}), {1, 0, 0});
    expectNear(rotateVector(quatFromAngles(0, 0, 90), {1, 0, 0}), {0, 1, 0});
}

TEST(PoseMath, aLongQuaternionScalesWhatItTurns) {
    // The full product q * v * conjugate(q) scales by the squared length, here 2 * 2 = 4. The
    // common shortcut that presumes a unit quaternion would return 1, so replacing the formula
    // with it changes this result.
    expectNear(rotateVector({0, 0, 0, 2}, {1, 0, 0}), {4, 0, 0});
}

TEST(PoseMath, anglesBecomeUnitQuaternionsAboutFixedAxesInOrder) {
    expectNear(quatFromAngles(0, 0, 0), {0, 0, 0, 1});
    expectNear(quatFromAngles(90, 0, 0), {half, 0, 0, half});
    expectNear(quatFromAngles(0, 90, 0), {0, half, 0, half});
    expectNear(quatFromAngles(0, 0, 90), {0, 0, half, half});
    // Three different angles, none of them zero, so that a wrong order of the axes cannot give the
    // same quaternion. In multiplyQuat the right operand is the turn that acts first.
    const XrQuaternionf all = quatFromAngles(30, 40, 50);
    EXPECT_NEAR(squaredLength(all), 1.0f, tolerance);
    // X first, then Y, then Z, about the room's axes: qZ * qY * qX.
    const XrQuaternionf composed = multiplyQuat(
        quatFromAngles(0, 0, 50), multiplyQuat(quatFromAngles(0, 40, 0), quatFromAngles(30, 0, 0)));
    expectNear(all, composed);
}

TEST(PoseMath, composingTakesTheParentFirst) {
    const XrPosef parent{quatFromAngles(0, 90, 0), {1, 0, 0}};
    const XrPosef child{quatFromAngles(90, 0, 0), {0, 0, 1}};
    const XrPosef composed = composePose(parent, child);
    // The parent's quarter turn about Y takes the child's (0, 0, 1) to (1, 0, 0), and adding the
    // parent's own position gives (2, 0, 0). With the arguments swapped, the turn about X leaves
    // (1, 0, 0) alone and the sum is (1, 0, 1).
    expectNear(composed.position, {2, 0, 0});
    const XrPosef reversed = composePose(child, parent);
    expectNear(reversed.position, {1, 0, 1});
    for (const XrPosef& p : {parent, child}) {
        expectNear(composePose(identity, p).position, p.position);
        expectNear(composePose(p, identity).orientation, p.orientation);
    }
}

TEST(PoseMath, invertingUndoesAPose) {
    const XrPosef p{{0, 0, 0, 1}, {1, 2, 3}};
    const XrPosef inverse = invertPose(p);
    // -0 compares equal to 0, so expectNear could not see this; signbit can.
    EXPECT_TRUE(std::signbit(inverse.orientation.x)) << "the conjugate flips signs: -0";
    EXPECT_TRUE(std::signbit(inverse.orientation.z));
    EXPECT_EQ(inverse.orientation.w, 1.0f);
    expectNear(inverse.position, {-1, -2, -3});
    for (const XrPosef& composed : {composePose(inverse, p), composePose(p, inverse)}) {
        expectNear(composed.position, {0, 0, 0});
        expectNear(composed.orientation, {0, 0, 0, 1});
    }
    // With a real rotation, negating the position is not enough: it must also be turned by the
    // inverse orientation. The unturned pose above cannot tell the two apart.
    const XrPosef turned{quatFromAngles(10, 20, 30), {0.3f, -0.1f, 2}};
    const XrPosef back = composePose(invertPose(turned), turned);
    expectNear(back.position, {0, 0, 0});
    expectNear(back.orientation, {0, 0, 0, 1});
}

TEST(PoseMath, turningActsAboutThePanelsOwnAxes) {
    XrQuaternionf q = quatFromAngles(30, 0, 0);
    const XrQuaternionf before = q;
    turnOrientation(q, 0, 0, 0);
    expectNear(q, before);
    // turnOrientation changes q in place, so the orientation from before the turn is kept aside
    // for comparison.
    turnOrientation(q, 0, 10, 0);
    // The panel's own up, tilted with it, stays where it was: the turn is about that axis.
    expectNear(rotateVector(q, {0, 1, 0}), rotateVector(before, {0, 1, 0}));
    // The same angle applied from the left turns about the room's vertical. Had turnOrientation
    // multiplied in that order, q would equal this and the sum of differences below would be 0.
    const XrQuaternionf aboutRoomVertical = multiplyQuat(quatFromAngles(0, 10, 0), before);
    EXPECT_GT(std::fabs(aboutRoomVertical.x - q.x) + std::fabs(aboutRoomVertical.z - q.z), 1e-3f);
}

TEST(PoseMath, degenerateMeansASquaredLengthBelowOneThousandth) {
    EXPECT_TRUE(isDegenerateQuat({0, 0, 0, 0}));
    // 0.03 squared is 0.0009, below the limit of 0.001; 0.04 squared is 0.0016, above it.
    EXPECT_TRUE(isDegenerateQuat({0, 0, 0, 0.03f}));
    EXPECT_FALSE(isDegenerateQuat({0, 0, 0, 0.04f}));
    EXPECT_FALSE(isDegenerateQuat({0, 0, 0, 1}));
    // A comparison with NaN is false, so NaN does not count as degenerate. Callers cannot use this
    // check to keep NaN out.
    EXPECT_FALSE(isDegenerateQuat({NAN, 0, 0, 0}));
}
