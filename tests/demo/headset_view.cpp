/*
 * Casts one ray per pixel to turn a head pose, a backdrop picture and a list of posed quads into
 * an RGB image. renderView carries each ray into a quad's own frame by rotating with the conjugate
 * of the quad's orientation, then samples the quad's picture where the ray hits.
 * ViewCamera::project goes the other way, from a point to pixel coordinates, so both must keep the
 * same field-of-view formula. Orientations must be unit quaternions, because the conjugate stands
 * in for the inverse.
 */
#include <algorithm>
#include <cmath>

#include "demo/headset_view.h"

namespace {

XrQuaternionf conjugate(const XrQuaternionf& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

XrQuaternionf multiply(const XrQuaternionf& a, const XrQuaternionf& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

XrVector3f minus(const XrVector3f& a, const XrVector3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

} // namespace

// Computes q * v * conjugate(q) with v as a quaternion of w = 0. A quarter turn about y, (0,
// 0.7071, 0, 0.7071), takes (0, 0, -1) to (-1, 0, 0).
XrVector3f rotate(const XrQuaternionf& q, const XrVector3f& v) {
    const XrQuaternionf r = multiply(multiply(q, {v.x, v.y, v.z, 0}), conjugate(q));
    return {r.x, r.y, r.z};
}

XrPosef compose(const XrPosef& parent, const XrPosef& child) {
    const XrVector3f turned = rotate(parent.orientation, child.position);
    return {
        multiply(parent.orientation, child.orientation),
        {turned.x + parent.position.x, turned.y + parent.position.y, turned.z + parent.position.z}};
}

const uint8_t* Picture::at(float u, float v) const {
    // Negative input is raised to 0 before the cast, since a negative float has no defined
    // unsigned value; u = 1 would give width and is held to the last column.
    const uint32_t x = std::min(width - 1, uint32_t(std::max(0.0f, u) * float(width)));
    const uint32_t y = std::min(height - 1, uint32_t(std::max(0.0f, v) * float(height)));
    return bgra.data() + (size_t(y) * width + x) * 4;
}

bool ViewCamera::project(const XrVector3f& point, float& x, float& y) const {
    const XrVector3f local = rotate(conjugate(head.orientation), minus(point, head.position));
    // The view looks along -z, so a point ahead has negative z; this also keeps zero out of the
    // divisions below.
    if (local.z >= 0) {
        return false;
    }
    const float tanX = std::tan(horizontalFovDegrees * 0.5f * 3.14159265f / 180.0f);
    const float tanY = tanX * float(height) / float(width);
    x = (local.x / -local.z / tanX + 1.0f) * 0.5f * float(width);
    // Rows count downwards, so y is flipped. At 90 degrees and 1280x720, tanX is 1 and tanY
    // 0.5625: local (0.5, 0, -1) lands at (960, 360).
    y = (1.0f - local.y / -local.z / tanY) * 0.5f * float(height);
    return true;
}

std::vector<uint8_t> renderView(const ViewCamera& camera, const Picture& backdrop,
                                const std::vector<ViewQuad>& quads) {
    std::vector<uint8_t> rgb(size_t(camera.width) * camera.height * 3);
    const float tanX = std::tan(camera.horizontalFovDegrees * 0.5f * 3.14159265f / 180.0f);
    const float tanY = tanX * float(camera.height) / float(camera.width);
    for (uint32_t py = 0; py < camera.height; ++py) {
        for (uint32_t px = 0; px < camera.width; ++px) {
            const float u = (float(px) + 0.5f) / float(camera.width);
            const float v = (float(py) + 0.5f) / float(camera.height);
            // The application's projection layer fills the view behind everything.
            const uint8_t* colour = backdrop.bgra.empty() ? nullptr : backdrop.at(u, v);
            const XrVector3f direction =
                rotate(camera.head.orientation, {(2 * u - 1) * tanX, (1 - 2 * v) * tanY, -1});
            for (const ViewQuad& quad : quads) {
                // The ray in the quad's own frame, where the quad is the rectangle at z = 0.
                const XrQuaternionf inverse = conjugate(quad.pose.orientation);
                const XrVector3f origin =
                    rotate(inverse, minus(camera.head.position, quad.pose.position));
                const XrVector3f ray = rotate(inverse, direction);
                if (std::fabs(ray.z) < 1e-6f) {
                    continue;
                }
                const float t = -origin.z / ray.z;
                if (t <= 0) {
                    continue;
                }
                const float hx = origin.x + t * ray.x;
                const float hy = origin.y + t * ray.y;
                if (std::fabs(hx) <= quad.size.width / 2 && std::fabs(hy) <= quad.size.height / 2) {
                    // A later hit replaces an earlier one whatever its distance, and alpha is not
                    // blended.
                    colour =
                        quad.picture->at(hx / quad.size.width + 0.5f, 0.5f - hy / quad.size.height);
                }
            }
            uint8_t* out = rgb.data() + (size_t(py) * camera.width + px) * 3;
            out[0] = colour != nullptr ? colour[2] : 40;
            out[1] = colour != nullptr ? colour[1] : 44;
            out[2] = colour != nullptr ? colour[0] : 52;
        }
    }
    return rgb;
}
