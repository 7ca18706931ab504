// The headset's picture: the submitted layers, each with its swapchain image, seen in
// perspective from the head. It composes in linear light, the way OpenXR runtimes read
// swapchain formats: an sRGB format's bytes are decoded, any other format's bytes are taken as
// linear values; the result is encoded to sRGB, as a display shows it.
#pragma once

#include <cstdint>
#include <vector>

#include <openxr/openxr.h>

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra; // rows top to bottom
    bool srgb = false;         // the bytes are sRGB-encoded (a _SRGB swapchain format)

    const uint8_t* at(float u, float v) const; // u, v in [0, 1], nearest pixel
};

struct ViewQuad {
    XrPosef pose; // in the LOCAL space
    XrExtent2Df size;
    const Picture* picture;
    bool blend = false; // mixed over what lies below by its alpha, in linear light
    // Its colours are already multiplied by their alpha, as OpenXR reads a quad that does not
    // say XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT.
    bool premultiplied = true;
};

struct ViewCamera {
    XrPosef head; // in the LOCAL space
    float horizontalFovDegrees = 90.0f;
    uint32_t width = 1280;
    uint32_t height = 720;

    // The pixel where a point of the LOCAL space appears; false behind the eye.
    bool project(const XrVector3f& point, float& x, float& y) const;
};

// sRGB-encoded RGB, rows top to bottom. The backdrop (a projection layer) fills the view; quads
// later in the list are drawn over earlier ones, opaque unless they blend.
std::vector<uint8_t> renderView(const ViewCamera& camera, const Picture* backdrop,
                                const std::vector<ViewQuad>& quads);

// A picture's bytes as the display would show them alone: sRGB-encoded RGB.
std::vector<uint8_t> displayedRgb(const Picture& picture);

XrVector3f rotate(const XrQuaternionf& q, const XrVector3f& v);
XrQuaternionf conjugate(const XrQuaternionf& q);
XrPosef compose(const XrPosef& parent, const XrPosef& child);
XrPosef inverse(const XrPosef& pose);
