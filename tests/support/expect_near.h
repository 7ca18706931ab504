// Positions and orientations compared component by component, within a tolerance.
#pragma once

#include <gtest/gtest.h>

#include "layer/xr.h"

// Checks each component by itself with a non-fatal EXPECT, so one call can report several
// components and the test runs on; the tolerance bounds each difference, not the distance.
inline void expectNear(const XrVector3f& actual, const XrVector3f& expected,
                       float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Signs count: q and -q are the same rotation, yet w = 1 against w = -1 differs by 2 and fails.
inline void expectNear(const XrQuaternionf& actual, const XrQuaternionf& expected,
                       float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}
