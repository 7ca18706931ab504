/*
 * Draws on the CPU what a headset's wearer would see: a backdrop picture with flat quads placed in
 * space over it, as 8-bit RGB. renderView sends one ray through each pixel's centre, takes it into
 * each quad's own frame with the pose helpers and samples the picture where it hits. Quads are
 * painted in list order, so a later one covers an earlier one whatever their distances. Colours
 * are blended in linear light and encoded as sRGB on output; pixels that need no blending go
 * through lookup tables instead. The pose functions take orientations to be unit quaternions.
 */
#include <algorithm>
#include <cmath>

#include "runtime/compositor.h"

namespace {

// The Hamilton product, whose order matters: rotating by the result turns by b first and then by
// a.
XrQuaternionf multiply(const XrQuaternionf& a, const XrQuaternionf& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

XrVector3f minus(const XrVector3f& a, const XrVector3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The sRGB curve is a straight line near black and a power above it. encodeSrgb is the inverse,
// with its threshold on the linear side.
float decodeSrgb(uint8_t byte) {
    const float c = float(byte) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

uint8_t encodeSrgb(float linear) {
    // Clamped first because a blend with premultiplied colour can exceed 1, which would not fit in
    // the byte.
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float encoded = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(encoded * 255.0f));
}

// What one byte of a picture shows on the display, for either kind of picture.
struct Tables {
    uint8_t fromLinear[256];
    uint8_t fromSrgb[256];
    Tables() {
        for (int byte = 0; byte < 256; ++byte) {
            // A linear byte has to be encoded for the display: 128 is 0.502 in linear light and
            // comes out as 188. An sRGB byte is decoded and encoded again, which brings it back to
            // where it was.
            fromLinear[byte] = encodeSrgb(float(byte) / 255.0f);
            fromSrgb[byte] = encodeSrgb(decodeSrgb(uint8_t(byte)));
        }
    }
};
// Filled once at start-up, so that writing an unblended pixel costs three lookups and no call to
// pow.
const Tables tables;

// A texel's red, green and blue in linear light.
void toLinear(const Picture& picture, const uint8_t* bgra, float* linear) {
    for (int channel = 0; channel < 3; ++channel) {
        // Texels are stored blue first, so channel 0, red, is byte 2. The fourth byte, alpha, is
        // left to the caller.
        const uint8_t byte = bgra[2 - channel];
        linear[channel] = picture.srgb ? decodeSrgb(byte) : float(byte) / 255.0f;
    }
}

void writeDisplayed(const Picture& picture, const uint8_t* bgra, uint8_t* rgb) {
    const uint8_t* table = picture.srgb ? tables.fromSrgb : tables.fromLinear;
    rgb[0] = table[bgra[2]];
    rgb[1] = table[bgra[1]];
    rgb[2] = table[bgra[0]];
}

} // namespace

// For a unit quaternion this is the inverse rotation; for any other length the result would be
// scaled wrongly.
XrQuaternionf conjugate(const XrQuaternionf& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

// Computes q v q*, with the vector as a quaternion whose w is 0.
XrVector3f rotate(const XrQuaternionf& q, const XrVector3f& v) {
    const XrQuaternionf r = multiply(multiply(q, {v.x, v.y, v.z, 0}), conjugate(q));
    return {r.x, r.y, r.z};
}

// The child's position is given in the parent's frame, so it is turned by the parent before the
// parent's position is added.
XrPosef compose(const XrPosef& parent, const XrPosef& child) {
    const XrVector3f turned = rotate(parent.orientation, child.position);
    return {
        multiply(parent.orientation, child.orientation),
        {turned.x + parent.position.x, turned.y + parent.position.y, turned.z + parent.position.z}};
}

// The position is turned back as well as negated, since it must be expressed in the pose's own
// frame. Composing a pose with its inverse gives the identity.
XrPosef inverse(const XrPosef& pose) {
    const XrQuaternionf back = conjugate(pose.orientation);
    const XrVector3f turned = rotate(back, pose.position);
    return {back, {-turned.x, -turned.y, -turned.z}};
}

// Nearest texel, with no filtering, and v running downwards. Coordinates outside 0 to 1 are held
// at the edge: with width 4, u = 1 gives 4, which becomes 3. The picture must not be empty, or
// width - 1 would wrap round.
const uint8_t* Picture::at(float u, float v) const {
    const uint32_t x = std::min(width - 1, uint32_t(std::max(0.0f, u) * float(width)));
    const uint32_t y = std::min(height - 1, uint32_t(std::max(0.0f, v) * float(height)));
    return bgra.data() + (size_t(y) * width + x) * 4;
}

bool ViewCamera::project(const XrVector3f& point, float& x, float& y) const {
    const XrVector3f local = rotate(conjugate(head.orientation), minus(point, head.position));
    // The camera looks along -z, so such a point is beside or behind it. x and y are then left as
    // they were. A true result does not mean that the point lies within the view.
    if (local.z >= 0) {
        return false;
    }
    const float tanX = std::tan(horizontalFovDegrees * 0.5f * 3.14159265f / 180.0f);
    const float tanY = tanX * float(height) / float(width);
    // Dividing by the depth and by tanX gives -1 to 1 across the view, which is then scaled to
    // pixels. With a 90 degree view 100 wide, the local point (1, 0, -2) gives 0.5 and so x = 75.
    x = (local.x / -local.z / tanX + 1.0f) * 0.5f * float(width);
    y = (1.0f - local.y / -local.z / tanY) * 0.5f * float(height);
    return true;
}

std::vector<uint8_t> renderView(const ViewCamera& camera, const Picture* backdrop,
                                const std::vector<ViewQuad>& quads) {
    std::vector<uint8_t> rgb(size_t(camera.width) * camera.height * 3);
    const float tanX = std::tan(camera.horizontalFovDegrees * 0.5f * 3.14159265f / 180.0f);
    const float tanY = tanX * float(camera.height) / float(camera.width);
    for (uint32_t py = 0; py < camera.height; ++py) {
        for (uint32_t px = 0; px < camera.width; ++px) {
            const float u = (float(px) + 0.5f) / float(camera.width);
            const float v = (float(py) + 0.5f) / float(camera.height);
            // The backdrop is stretched over the whole view by pixel position alone, so turning
            // the head does not move it. A null or empty one counts as nothing submitted.
            const Picture* source =
                backdrop != nullptr && !backdrop->bgra.empty() ? backdrop : nullptr;
            const uint8_t* texel = source != nullptr ? source->at(u, v) : nullptr;
            // Once a quad blends with what lies below, the pixel is kept in linear light.
            bool mixed = false;
            float linear[3] = {0, 0, 0};
            // Left unnormalized, since t is used only for its sign and to find the hit point. The
            // vertical term is flipped because rows run downwards while y points up.
            const XrVector3f direction =
                rotate(camera.head.orientation, {(2 * u - 1) * tanX, (1 - 2 * v) * tanY, -1});
            for (const ViewQuad& quad : quads) {
                // The ray in the quad's own frame, where the quad is the rectangle at z = 0.
                const XrQuaternionf back = conjugate(quad.pose.orientation);
                const XrVector3f origin =
                    rotate(back, minus(camera.head.position, quad.pose.position));
                const XrVector3f ray = rotate(back, direction);
                // A ray almost parallel to the quad never meets it usefully, and dividing by so
                // small a number would give a huge t.
                if (std::fabs(ray.z) < 1e-6f) {
                    continue;
                }
                const float t = -origin.z / ray.z;
                // The plane is behind the head or passes through it.
                if (t <= 0) {
                    continue;
                }
                const float hx = origin.x + t * ray.x;
                const float hy = origin.y + t * ray.y;
                if (std::fabs(hx) <= quad.size.width / 2 && std::fabs(hy) <= quad.size.height / 2) {
                    // The quad is centred on its origin, so half is added to get 0 to 1; the
                    // vertical is subtracted because the picture's first row is at the top.
                    const uint8_t* hit =
                        quad.picture->at(hx / quad.size.width + 0.5f, 0.5f - hy / quad.size.height);
                    // An opaque texel hides all that lies below, so any mix so far is dropped and
                    // the pixel returns to the table path. Later quads can still start a new mix
                    // on top of it.
                    if (!quad.blend || hit[3] == 255) {
                        source = quad.picture;
                        texel = hit;
                        mixed = false;
                        continue;
                    }
                    // The first blend starts from the topmost texel so far. With nothing below it
                    // starts from linear 0.02, which encodes to about 39, close to the dark grey
                    // of an empty pixel.
                    if (!mixed) {
                        mixed = true;
                        if (texel != nullptr) {
                            toLinear(*source, texel, linear);
                        } else {
                            linear[0] = linear[1] = linear[2] = 0.02f;
                        }
                    }
                    float over[3];
                    toLinear(*quad.picture, hit, over);
                    const float alpha = float(hit[3]) / 255.0f;
                    // Premultiplied colour already contains its alpha, and weighting it again
                    // would darken it. For straight colour 0.8 with alpha byte 51 (0.2) over 0.2,
                    // the result is 0.2 * 0.8 + 0.8 * 0.2 = 0.32.
                    const float weight = quad.premultiplied ? 1.0f : alpha;
                    for (int channel = 0; channel < 3; ++channel) {
                        linear[channel] = linear[channel] * (1 - alpha) + over[channel] * weight;
                    }
                }
            }
            uint8_t* out = rgb.data() + (size_t(py) * camera.width + px) * 3;
            if (mixed) {
                for (int channel = 0; channel < 3; ++channel) {
                    out[channel] = encodeSrgb(linear[channel]);
                }
            } else if (texel != nullptr) {
                writeDisplayed(*source, texel, out);
            } else { // nothing submitted here: the headset's own dark grey
                out[0] = 40;
                out[1] = 44;
                out[2] = 52;
            }
        }
    }
    return rgb;
}

// The picture by itself, texel for texel, with no camera. Alpha is ignored, and the bytes are
// converted just as renderView converts unblended pixels, so the two outputs can be compared.
std::vector<uint8_t> displayedRgb(const Picture& picture) {
    std::vector<uint8_t> rgb(size_t(picture.width) * picture.height * 3);
    for (size_t i = 0; i < size_t(picture.width) * picture.height; ++i) {
        writeDisplayed(picture, picture.bgra.data() + i * 4, rgb.data() + i * 3);
    }
    return rgb;
}
