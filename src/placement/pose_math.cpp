/*
 * Chains, inverts and applies rigid poses, nearly all of it through one quaternion product. A
 * vector is turned by being set between a quaternion and its conjugate, and the pose functions
 * pair that with a translation. No state is kept.
 */
#include <cmath>

#include "placement/pose_math.h"

XrQuaternionf multiplyQuat(const XrQuaternionf& a, const XrQuaternionf& b) {
    return {
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
    };
}

XrQuaternionf conjugateQuat(const XrQuaternionf& q) {
    // Sign flips, so a zero component becomes -0.
    return {-q.x, -q.y, -q.z, q.w};
}

XrVector3f rotateVector(const XrQuaternionf& q, const XrVector3f& v) {
    const XrQuaternionf t = multiplyQuat(q, {v.x, v.y, v.z, 0.0f});
    const XrQuaternionf r = multiplyQuat(t, conjugateQuat(q));
    return {r.x, r.y, r.z};
}

XrPosef composePose(const XrPosef& a, const XrPosef& b) {
    return {multiplyQuat(a.orientation, b.orientation),
            rotateVector(a.orientation, b.position) + a.position};
}

// Undoes x -> q*x + t as y -> q'*y - q'*t. The conjugate q' is a true inverse only while q has
// unit length.
XrPosef invertPose(const XrPosef& p) {
    const XrQuaternionf inverse = conjugateQuat(p.orientation);
    const XrVector3f turned = rotateVector(inverse, p.position);
    return {inverse, {-turned.x, -turned.y, -turned.z}};
}

// The written-out product qZ * qY * qX. Angles (90, 0, 0) give h1 = 45 degrees and so (0.707, 0,
// 0, 0.707).
XrQuaternionf quatFromAngles(float a1, float a2, float a3) {
    constexpr float halfDegree = 0.008726646f; // pi / 360
    const float h1 = a1 * halfDegree;
    const float h2 = a2 * halfDegree;
    const float h3 = a3 * halfDegree;
    const float c1 = cosf(h1), s1 = sinf(h1);
    const float c2 = cosf(h2), s2 = sinf(h2);
    const float c3 = cosf(h3), s3 = sinf(h3);
    return {
        s1 * c2 * c3 - c1 * s2 * s3,
        c1 * s2 * c3 + s1 * c2 * s3,
        c1 * c2 * s3 - s1 * s2 * c3,
        c1 * c2 * c3 + s1 * s2 * s3,
    };
}

void turnOrientation(XrQuaternionf& q, float a1, float a2, float a3) {
    // The turn stands on the right, which makes it local; on the left it would be about the
    // parent's axes.
    q = multiplyQuat(q, quatFromAngles(a1, a2, a3));
}

bool isDegenerateQuat(const XrQuaternionf& q) {
    return squaredLength(q) < 0.001f;
}

XrQuaternionf normalisedQuat(const XrQuaternionf& q) {
    const float squared = squaredLength(q);
    if (std::fabs(squared - 1.0f) <= 1e-4f || !(squared > 0.0f)) {
        return q;
    }
    const float length = std::sqrt(squared);
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}
