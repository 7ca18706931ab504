// A driver's shortcut as the layer has to see it, in three moments, each seen by at least one
// of the layer's polls: Ctrl, Shift and the key go down; the key goes up alone, while Ctrl and
// Shift are still held, so that its latch sees it released and the next press fires again; then
// Ctrl and Shift go up. Every program that plays the driver presses shortcuts this way.
#pragma once

#include <array>
#include <vector>

namespace keys {
constexpr int shift = 0x10;
constexpr int control = 0x11;
} // namespace keys

struct KeyChange {
    int key;
    bool down;
};
using ShortcutMoment = std::vector<KeyChange>;

inline std::array<ShortcutMoment, 3> shortcutMoments(int key) {
    return {ShortcutMoment{{keys::control, true}, {keys::shift, true}, {key, true}},
            ShortcutMoment{{key, false}},
            ShortcutMoment{{keys::shift, false}, {keys::control, false}}};
}
