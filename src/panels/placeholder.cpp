// The placeholder picture: its fill colour tells the driver the panel's state.
#include <algorithm>
#include <cstring>

#include "panels/pixel_copy.h"
#include "panels/placeholder.h"

namespace {

struct Colour {
    uint8_t b, g, r;
};

constexpr Colour black{0, 0, 0};
constexpr Colour red{16, 16, 240};
constexpr uint32_t frameWidth = 10;
constexpr uint32_t cornerSide = 22;

Colour fillColour(PanelId id, bool editing, bool anchored) {
    if (anchored) {
        return {64, 240, 32}; // green
    }
    if (editing) {
        return {16, 128, 240}; // orange
    }
    return id == panelMain ? Colour{16, 224, 240} /* yellow */ : Colour{240, 192, 16} /* sky */;
}

// The row every y of one kind shares: a frame row, a row through the corner squares, or a
// plain row.
void paintRow(uint8_t* row, uint32_t width, bool frameRow, bool cornerRow, Colour fill, bool rgba,
              uint8_t alpha) {
    for (uint32_t x = 0; x < width; ++x) {
        const bool frame = frameRow || x < frameWidth || x >= width - std::min(width, frameWidth);
        const bool corner =
            cornerRow && (x < cornerSide || x >= width - std::min(width, cornerSide));
        const Colour colour = frame ? black : corner ? red : fill;
        row[x * 4 + 0] = rgba ? colour.r : colour.b;
        row[x * 4 + 1] = colour.g;
        row[x * 4 + 2] = rgba ? colour.b : colour.r;
        row[x * 4 + 3] = alpha;
    }
}

} // namespace

void paintPlaceholder(PanelState& panel, bool editing, bool anchored) {
    const uint32_t width = panel.width;
    const uint32_t height = panel.height;
    const size_t rowBytes = size_t(width) * 4;
    panel.pixels.resize(rowBytes * height, 0);
    panel.device.placeholderPending = true; // the device-side picture takes it at its next use
    panel.lastFrameId = frame_source::noSequence; // and a picture of the app's comes over it again
    if (width == 0 || height == 0) {
        return;
    }
    const Colour fill = fillColour(panel.id, editing, anchored);
    uint8_t* const first = panel.pixels.data();
    const uint8_t* painted[2][2] = {}; // [frameRow][cornerRow]: a row already painted that way
    for (uint32_t y = 0; y < height; ++y) {
        const bool frameRow = y < frameWidth || y >= height - std::min(height, frameWidth);
        const bool cornerRow = y < cornerSide || y >= height - std::min(height, cornerSide);
        uint8_t* row = first + size_t(y) * rowBytes;
        const uint8_t*& same = painted[frameRow][cornerRow];
        if (same != nullptr) {
            std::memcpy(row, same, rowBytes);
        } else {
            // In the byte order of the swapchain's format, as the pictures are copied.
            paintRow(row, width, frameRow, cornerRow, fill, layerState.swapchainRgba,
                     opacityByte(panel.opacity));
            same = row;
        }
    }
}
