// What the headset would show: the submitted quads, at their poses and sizes and with their
// swapchain pictures, seen in perspective from the head pose over the application's own layer.
#pragma once

#include <cstdint>
#include <vector>

#include <openxr/openxr.h>

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra; // rows top to bottom

    const uint8_t* at(float u, float v) const; // u, v in [0, 1], nearest pixel
};

struct ViewQuad {
    XrPosef pose; // in the LOCAL space
    XrExtent2Df size;
    const Picture* picture;
};

struct ViewCamera {
    XrPosef head;
    float horizontalFovDegrees = 90.0f;
    uint32_t width = 1280;
    uint32_t height = 720;

    // The pixel where a point of the LOCAL space appears; false behind the eye.
    bool project(const XrVector3f& point, float& x, float& y) const;
};

// RGB, rows top to bottom. Quads later in the list are drawn over earlier ones.
std::vector<uint8_t> renderView(const ViewCamera& camera, const Picture& backdrop,
                                const std::vector<ViewQuad>& quads);

XrVector3f rotate(const XrQuaternionf& q, const XrVector3f& v);
XrPosef compose(const XrPosef& parent, const XrPosef& child);
