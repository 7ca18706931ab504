// Rigid-pose arithmetic shared by every placement decision. Single precision throughout; the
// operations carry a quaternion's length through as it is, and only `normalisedQuat` changes it
// (for what goes to the runtime, and what is read from a file).
#pragma once

#include "layer/xr.h"

XrQuaternionf multiplyQuat(const XrQuaternionf& a, const XrQuaternionf& b);
XrQuaternionf conjugateQuat(const XrQuaternionf& q);
XrVector3f rotateVector(const XrQuaternionf& q, const XrVector3f& v);
// b, given relative to a, expressed in the frame a is given in: the parent comes first.
XrPosef composePose(const XrPosef& a, const XrPosef& b);
XrPosef invertPose(const XrPosef& p);
// Turns of a1 about X, then a2 about Y, then a3 about Z, in degrees, about fixed axes.
XrQuaternionf quatFromAngles(float a1, float a2, float a3);
// Turns q about its own axes.
void turnOrientation(XrQuaternionf& q, float a1, float a2, float a3);
bool isDegenerateQuat(const XrQuaternionf& q);
// q as a unit quaternion. One already of length 1 to within 1e-4 in its squared length, as six
// written digits or a few turns leave it, is kept bit for bit, so that what a file holds and
// what a panel shows do not drift; any other is scaled to length 1. One without length is kept.
XrQuaternionf normalisedQuat(const XrQuaternionf& q);

inline float squaredLength(const XrQuaternionf& q) {
    return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
}

inline XrVector3f operator+(const XrVector3f& a, const XrVector3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

inline XrVector3f operator*(float s, const XrVector3f& v) {
    return {s * v.x, s * v.y, s * v.z};
}
