// Averaging a picture down by area, with SSE2: what each output pixel shows is the mean of the
// source pixels it covers, each by the part of it that it covers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture.h"

namespace window_picture {

// `rect` of the source (top-down BGRA rows `stride` bytes apart) into `fit.width x fit.height`
// pixels, rows `outStride` bytes apart, no larger than the rect. The sums are premultiplied by
// the transparency (a key's pixels count as transparent black, others opaque; a layered
// window's own alpha as it is); the result is made straight.
void averageDown(const uint8_t* source, size_t stride, Rect rect, Size fit,
                 const Transparency& transparency, uint8_t* out, size_t outStride);

// Every premultiplied colour at every alpha made straight, rounded: [alpha * 256 + colour].
const uint8_t* straightTable();

} // namespace window_picture
