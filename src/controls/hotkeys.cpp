// The Ctrl+Shift shortcuts, read from the system-wide key state whatever window has focus.
#include <cmath>

#include "config/panel_config.h"
#include "controls/edit_mode.h"
#include "controls/hotkeys.h"
#include "controls/keys.h"
#include "layer/layer_state.h"
#include "layer/log.h"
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

// Fires once per press: the latch holds the key's state as seen at the last poll.
bool latched(bool& latch, bool down) {
    const bool fires = down && !latch;
    latch = down;
    return fires;
}

void toggleShown(PanelId id) {
    PanelState& panel = layerState.panels[id];
    panel.visible = !panel.visible;
    layerState.activePanel = id;
    if (panel.visible) {
        panel.injectCount = 0;
        panel.injectLogCount = 0;
    }
    layerLog(std::string(id == panelMain ? "TOGGLE MAIN -> " : "TOGGLE INPUTS -> ") +
             (panel.visible ? "ON" : "OFF"));
}

void switchActivePanel() {
    layerState.activePanel = layerState.activePanel == panelMain ? panelInputs : panelMain;
    PanelState& panel = layerState.panels[layerState.activePanel];
    paintPlaceholder(panel, panel.editing, panel.anchorMode == AnchorMode::car);
    layerLog(std::string("PANEL ACTIVO -> ") +
             (layerState.activePanel == panelMain ? "MAIN (Ingeniero)" : "INPUTS"));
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
        layerLog("EDIT[" + id +
                 "] -> ON (Panel activo: " + (panel.id == panelMain ? "Main" : "Inputs") + ")");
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
