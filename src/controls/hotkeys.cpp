// The Ctrl+Shift shortcuts, read from the system-wide key state whatever window has focus.
#include <cmath>

#include "config/panel_config.h"
#include "controls/edit_mode.h"
#include "controls/hotkeys.h"
#include "controls/keys.h"
#include "layer/layer_state.h"
#include "layer/log.h"
#include "overlay/panel_constants.h"
#include "panels/placeholder.h"
#include "placement/anchoring.h"
#include "platform/platform.h"

namespace {

constexpr int vkTab = 0x09;
constexpr int vkShift = 0x10;
constexpr int vkControl = 0x11;
constexpr int keyC = 0x43;
constexpr int keyD = 0x44;
constexpr int keyI = 0x49;
constexpr int keyO = 0x4F;
constexpr int keyP = 0x50;
constexpr int keyS = 0x53;
constexpr int keyX = 0x58;
constexpr int key3 = 0x33; // the digits 3 to 8 show and hide the panels 3 to 8

std::string upper(std::string text) {
    for (char& c : text) {
        c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return text;
}

// Main and Inputs always; a panel of 3 to 8 while its app publishes.
bool present(const PanelState& panel) {
    return !panel.onDemand || (panel.publishing && panel.swapchain != XR_NULL_HANDLE);
}

// Fires once per press: the latch holds the key's state as seen at the last poll.
bool latched(bool& latch, bool down) {
    const bool fires = down && !latch;
    latch = down;
    return fires;
}

// A panel of 3 to 8 whose app does not publish is shown or hidden for when it does, but cannot
// be the active panel before that.
void toggleShown(PanelId id) {
    PanelState& panel = layerState.panels[id];
    panel.visible = !panel.visible;
    if (present(panel)) {
        layerState.activePanel = id;
    }
    if (panel.visible) {
        panel.injectCount = 0;
        panel.injectLogCount = 0;
    }
    layerLog("TOGGLE " + upper(panelConstants[id].name) + " -> " + (panel.visible ? "ON" : "OFF"));
}

// To the next panel present, in the panels' order.
void switchActivePanel() {
    PanelId next = layerState.activePanel;
    do {
        next = (next + 1) % panelCount;
    } while (!present(layerState.panels[next]));
    layerState.activePanel = next;
    PanelState& panel = layerState.panels[next];
    paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
    layerLog("PANEL ACTIVO -> " + (next == panelMain ? std::string("MAIN (Ingeniero)")
                                                     : upper(panelConstants[next].name)));
}

void recenterActivePanel() {
    recenterPanel(layerState.panels[layerState.activePanel]);
    layerLog("PANEL[" + decimal(layerState.activePanel) + "] RECENTRADO.");
}

void toggleEditMode() {
    PanelState& panel = layerState.panels[layerState.activePanel];
    const std::string id = decimal(panel.id);
    panel.editing = !panel.editing;
    if (panel.editing) {
        EditMode& edit = layerState.editMode;
        if (platform::cursorPos(edit.lastCursor)) {
            edit.cursorValid = true;
        }
        edit.leftDown = edit.rightDown = edit.middleDown = false;
        edit.leftDragging = edit.rightDragging = edit.middleDragging = false;
        // Editing moves the panel in the room, so a car anchor is let go first.
        if (panel.anchorMode == AnchorMode::car) {
            releaseCarAnchor(panel);
            layerLog("EDIT[" + id + "]: desanclado del auto.");
        }
        layerLog("EDIT[" + id + "] -> ON (Panel activo: " + panelConstants[panel.id].name + ")");
    } else {
        savePanelConfig(panel);
        layerLog("EDIT[" + id + "] -> OFF (guardado automatico)");
    }
    paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
}

// always, then driving, then pits, then always again; the frame that sees it already obeys it.
void cycleShowRule() {
    PanelState& panel = layerState.panels[layerState.activePanel];
    panel.showRule = panel.showRule == ShowRule::always    ? ShowRule::driving
                     : panel.showRule == ShowRule::driving ? ShowRule::pits
                                                           : ShowRule::always;
    savePanelConfig(panel);
    layerLog("SHOW[" + decimal(panel.id) + "] -> " + showRuleName(panel.showRule));
}

// In edit mode, one step less opaque, by tenths: 1.0, 0.9 ... 0.1, then opaque again. An
// opacity between tenths (a hand-edited file) steps to the tenth below it.
void stepOpacity() {
    PanelState& panel = layerState.panels[layerState.activePanel];
    if (!panel.editing) {
        return;
    }
    const int tenths = int(std::ceil(panel.opacity * 10.0f - 0.01f)) - 1;
    panel.opacity = tenths >= 1 ? float(tenths) / 10.0f : 1.0f;
    // Every pixel the panel holds takes the new alpha: the placeholder now, a picture as it is
    // next taken, within this frame.
    paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
    savePanelConfig(panel);
    layerLog("OPACIDAD[" + decimal(panel.id) + "] -> " + sixDecimals(panel.opacity));
}

} // namespace

void pollHotkeys() {
    HotkeyLatches& latches = layerState.hotkeys;
    // Without Ctrl and Shift both down no shortcut fires and every latch keeps its state.
    if (keyDown(vkControl) && keyDown(vkShift)) {
        if (latched(latches.latchToggleMain, keyDown(keyP))) {
            toggleShown(panelMain);
        }
        if (latched(latches.latchToggleInputs, keyDown(keyI))) {
            toggleShown(panelInputs);
        }
        for (int extra = 0; extra < extraPanelCount; ++extra) {
            if (latched(latches.latchToggleExtra[extra], keyDown(key3 + extra))) {
                toggleShown(firstExtraPanel + extra);
            }
        }
        if (latched(latches.latchSwitchPanel, keyDown(keyX) || keyDown(vkTab))) {
            switchActivePanel();
        }
        if (latched(latches.latchRecenter, keyDown(keyC))) {
            recenterActivePanel();
        }
        if (latched(latches.latchEdit, keyDown(keyD))) {
            toggleEditMode();
        }
        if (latched(latches.latchShowRule, keyDown(keyS))) {
            cycleShowRule();
        }
        if (latched(latches.latchOpacity, keyDown(keyO))) {
            stepOpacity();
        }
    }
    if (layerState.panels[layerState.activePanel].editing) {
        editStep();
    }
}
