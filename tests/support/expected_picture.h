// What a panel's image should hold, by the design's two passes: the panel's placeholder, and a
// picture taken over it into its top-left corner. The model the host tests hold the layer's
// pictures to, whichever way they reach the images.
#pragma once

#include <algorithm>
#include <vector>

#include "panels/placeholder.h"

// In the session's byte order (layerState.swapchainRgba) and at the panel's default opacity.
inline std::vector<uint8_t> placeholderPixels(PanelId id, uint32_t width, uint32_t height,
                                              bool editing = false, bool anchored = false) {
    PanelState painted;
    painted.id = id;
    painted.width = width;
    painted.height = height;
    paintPlaceholder(painted, editing, anchored);
    return painted.pixels;
}

// The frame source's w x h picture over a width x height panel's pixels: cut to the overlap,
// alpha 255, red and blue swapped for an RGBA swapchain.
inline void takePicture(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                        const uint8_t* picture, uint32_t w, uint32_t h, bool rgba = false) {
    for (uint32_t y = 0; y < std::min(h, height); ++y) {
        for (uint32_t x = 0; x < std::min(w, width); ++x) {
            const uint8_t* from = picture + (size_t(y) * w + x) * 4;
            uint8_t* to = pixels.data() + (size_t(y) * width + x) * 4;
            to[0] = rgba ? from[2] : from[0];
            to[1] = from[1];
            to[2] = rgba ? from[0] : from[2];
            to[3] = 255;
        }
    }
}
