// Edit mode: the mouse slides, pushes, scales and turns the active panel in its own axes, and
// a double click fixes it to the car or frees it. Every finished gesture is saved.
#include <algorithm>
#include <cstdlib>

#include "config/panel_config.h"
#include "controls/edit_mode.h"
#include "controls/keys.h"
#include "layer/layer_state.h"
#include "placement/anchoring.h"
#include "placement/pose_math.h"
#include "platform/platform.h"

namespace {

constexpr int vkLeftButton = 0x01;
constexpr int vkRightButton = 0x02;
constexpr int vkMiddleButton = 0x04;

constexpr float turnRate = 0.06f;   // degrees per pixel
constexpr float moveRate = 0.0008f; // metres per pixel
constexpr float scaleRate = 0.004f; // per pixel
constexpr float minScale = 0.3f;
constexpr float maxScale = 3.0f;
constexpr int64_t dragThreshold = 8;      // pixels, exclusive
constexpr uint64_t doubleClickMs = 400;   // between the two releases
constexpr int64_t leftClickDistance = 10; // pixels on each axis, exclusive
constexpr int64_t middleClickDistance = 40;
constexpr int32_t middleClickTravel = 20; // the most a middle click may wander

using platform::ScreenPoint;

int64_t axisDistance(int32_t a, int32_t b) {
    return std::llabs(int64_t(a) - int64_t(b));
}

bool beyond(const ScreenPoint& a, const ScreenPoint& b, int64_t limit) {
    return axisDistance(a.x, b.x) > limit || axisDistance(a.y, b.y) > limit;
}

bool within(const ScreenPoint& a, const ScreenPoint& b, int64_t limit) {
    return axisDistance(a.x, b.x) < limit && axisDistance(a.y, b.y) < limit;
}

// A click completes a double click when it comes soon enough and near enough to the last.
bool completesDoubleClick(uint64_t& clickTick, ScreenPoint& clickAt, const ScreenPoint& cur,
                          int64_t distance) {
    const uint64_t now = platform::tickCount();
    if (now - clickTick < doubleClickMs && within(cur, clickAt, distance)) {
        clickTick = 0; // a third click starts a new pair
        return true;
    }
    clickTick = now;
    clickAt = cur;
    return false;
}

void leftButton(PanelState& panel, EditMode& edit, bool down, const ScreenPoint& cur, float dx,
                float dy, bool world) {
    if (down) {
        if (!edit.leftDown) {
            edit.leftPressAt = cur;
            edit.leftDragging = false;
        }
        if (!world) {
            return;
        }
        if (edit.leftDragging) {
            const XrVector3f right = rotateVector(panel.pose.orientation, {1.0f, 0.0f, 0.0f});
            const XrVector3f up = rotateVector(panel.pose.orientation, {0.0f, 1.0f, 0.0f});
            panel.pose.position =
                panel.pose.position + ((dx * moveRate) * right + (-dy * moveRate) * up);
        } else if (beyond(cur, edit.leftPressAt, dragThreshold)) {
            edit.leftDragging = true; // the panel starts moving at the next step
        }
        return;
    }
    if (!edit.leftDown) {
        return;
    }
    if (edit.leftDragging) {
        savePanelConfig(panel);
    } else if (completesDoubleClick(edit.leftClickTick, edit.leftClickAt, cur, leftClickDistance)) {
        toggleCarAnchor(panel);
    }
    edit.leftDragging = false;
}

void rightButton(PanelState& panel, EditMode& edit, bool down, const ScreenPoint& cur, float dx,
                 float dy, bool world) {
    if (down) {
        if (!edit.rightDown) {
            edit.rightPressAt = cur;
            edit.rightDragging = false;
        }
        if (!world) {
            return;
        }
        if (edit.rightDragging) {
            // Mouse up pushes the panel away along its own -Z; right makes it larger.
            const XrVector3f forward = rotateVector(panel.pose.orientation, {0.0f, 0.0f, -1.0f});
            panel.pose.position = panel.pose.position + (-dy * moveRate) * forward;
            const float scale = panel.scale + dx * scaleRate;
            if (scale >= minScale && scale <= maxScale) {
                panel.scale = scale;
            }
        } else if (beyond(cur, edit.rightPressAt, dragThreshold)) {
            edit.rightDragging = true;
        }
        return;
    }
    if (!edit.rightDown) {
        return;
    }
    if (edit.rightDragging) {
        savePanelConfig(panel);
    }
    edit.rightDragging = false;
}

void middleButton(PanelState& panel, EditMode& edit, bool down, const ScreenPoint& cur, float dx,
                  float dy, bool world) {
    if (down) {
        if (!edit.middleDown) {
            edit.middlePressAt = cur;
            edit.middleDragging = false;
            edit.middleTravel = 0;
        }
        const int64_t travel =
            std::max({int64_t(edit.middleTravel), axisDistance(cur.x, edit.middlePressAt.x),
                      axisDistance(cur.y, edit.middlePressAt.y)});
        edit.middleTravel = int32_t(std::min<int64_t>(travel, INT32_MAX));
        if (world && edit.middleTravel > dragThreshold) {
            // The turn starts in the very step that passes the threshold.
            edit.middleDragging = true;
            turnOrientation(panel.pose.orientation, dy * turnRate, -dx * turnRate, 0.0f);
        }
        return;
    }
    if (!edit.middleDown) {
        return;
    }
    if (edit.middleDragging) {
        savePanelConfig(panel);
    } else if (edit.middleTravel <= middleClickTravel &&
               completesDoubleClick(edit.middleClickTick, edit.middleClickAt, cur,
                                    middleClickDistance)) {
        savePanelConfig(panel);
        toggleCarAnchor(panel);
    }
    edit.middleDragging = false;
    edit.middleTravel = 0;
}

} // namespace

void editStep() {
    LayerState& state = layerState;
    EditMode& edit = state.editMode;
    PanelState& panel = state.panels[state.activePanel];

    const bool left = keyDown(vkLeftButton);
    const bool right = keyDown(vkRightButton);
    const bool middle = keyDown(vkMiddleButton);
    ScreenPoint cur = edit.lastCursor;
    platform::cursorPos(cur);
    if (!edit.cursorValid) {
        edit.lastCursor = cur;
        edit.cursorValid = true;
    }
    const float dx = float(int64_t(cur.x) - int64_t(edit.lastCursor.x));
    const float dy = float(int64_t(cur.y) - int64_t(edit.lastCursor.y));
    // A panel riding with the car is not moved by the mouse; only double clicks act on it.
    const bool world = panel.anchorMode == AnchorMode::world;

    if (left && right && world) {
        // Vertical motion tips the panel about its own X axis, horizontal rolls it about Z.
        edit.twoButtonTurn = true;
        edit.leftDragging = false;
        edit.rightDragging = false;
        turnOrientation(panel.pose.orientation, dy * turnRate, 0.0f, -dx * turnRate);
    } else {
        if (edit.twoButtonTurn && !(left && right)) {
            edit.twoButtonTurn = false;
            savePanelConfig(panel);
        }
        if (!(left && right)) {
            leftButton(panel, edit, left, cur, dx, dy, world);
            rightButton(panel, edit, right, cur, dx, dy, world);
        }
    }
    edit.leftDown = left;
    edit.rightDown = right;
    middleButton(panel, edit, middle, cur, dx, dy, world);
    edit.middleDown = middle;
    edit.lastCursor = cur;
}
