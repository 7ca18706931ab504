// A window's captured pixels made into a panel's picture: cut to the crop, fitted within the
// largest picture a panel takes by area averaging, and its transparency turned into straight
// alpha. Plain C++, so the host suites test it as the publisher runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace window_picture {

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

// How the window's own pixels say what is transparent.
struct Transparency {
    enum Kind { none, ownAlpha, colourKey } kind = none;
    // ownAlpha: the capture's alpha, premultiplied as a layered window's picture is.
    // colourKey: pixels of exactly this blue, green and red are transparent.
    uint8_t key[3] = {};
    uint8_t constantAlpha = 255; // a layered window's alpha over the whole window
    // Whether the picture carries alpha of its own (flag bit 0 of the header).
    bool any() const { return kind != none || constantAlpha != 255; }
};

// The size of the picture for a source of this size: the same shape, no larger than a panel
// takes (1024 x 600), never enlarged, each side at least one pixel.
Size fitted(Size source);
// The picture's size in the region: `fitted`, grown to the smallest picture a panel takes
// (64 x 64) where a side is shorter; the growth is transparent.
Size published(Size fit);

// The source is `rect` of a top-down BGRA image whose rows are `stride` bytes apart. Writes the
// picture of size `published(fitted(rect size))` into `out`, rows tight, BGRA with straight
// alpha (255 everywhere when `transparency.any()` is false).
void makePicture(const uint8_t* source, size_t stride, Rect rect, const Transparency& transparency,
                 uint8_t* out);

// Whether any pixel within `rect` has an alpha other than 0: a copy of the screen carries a
// layered window's alpha where the system keeps it there, and none where it does not.
bool carriesAlpha(const uint8_t* pixels, size_t stride, Rect rect);

// Whether two captures of the same size show the same pixels within `rect`.
bool samePixels(const uint8_t* a, const uint8_t* b, size_t stride, Rect rect);

} // namespace window_picture
