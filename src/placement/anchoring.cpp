// Room and car anchoring, and recentring in front of the driver.
#include "placement/anchoring.h"
#include "config/panel_config.h"
#include "layer/log.h"
#include "overlay/refusals.h"
#include "panels/placeholder.h"
#include "placement/pose_math.h"
#include "sim/telemetry.h"

namespace {

constexpr XrQuaternionf identity{0.0f, 0.0f, 0.0f, 1.0f};

constexpr float panelGap = 0.02f; // metres between Main's right edge and Inputs' left edge
// Where the pair's middle lies in front of the eyes after a recentre: 0.01 m right of the line
// of sight, 0.08 m below it, 0.65 m ahead.
constexpr float recenterPairCentre = 0.01f;
constexpr float recenterDrop = -0.08f;
constexpr float recenterDistance = -0.65f;

float recenteredScale(float scale) {
    return scale < 0.4f ? 0.45f : scale;
}

} // namespace

float panelWidthMetres(float scale) {
    return (scale >= 0.2f ? scale : 0.65f) * 0.5f;
}

float sideBySideX(PanelId id, float pairCentre, float width) {
    // Each panel's inner edge keeps half the gap from the pair's middle, so neither depends on
    // the other's size and the two never overlap, at any scales. A panel of 3 to 8 comes
    // straight in front of the eyes.
    const float offset = panelGap * 0.5f + width * 0.5f;
    return id == panelMain     ? pairCentre - offset
           : id == panelInputs ? pairCentre + offset
                               : pairCentre;
}

XrVector3f fallbackPosition(const PanelState& panel) {
    return {sideBySideX(panel.id, recenterPairCentre, panelWidthMetres(panel.scale)), recenterDrop,
            recenterDistance};
}

bool locateHead(XrPosef& headPose) {
    const LayerState& state = layerState;
    if (state.nextLayer.xrLocateSpace == nullptr || state.viewSpace == XR_NULL_HANDLE ||
        state.localSpace == XR_NULL_HANDLE || state.predictedDisplayTime <= 0 ||
        state.sessionLost) {
        return false;
    }
    XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
    const XrResult result = state.nextLayer.xrLocateSpace(state.viewSpace, state.localSpace,
                                                          state.predictedDisplayTime, &location);
    if (XR_FAILED(result)) {
        runtimeRefused("xrLocateSpace", result, false, "; se vuelve a pedir la proxima vez.");
        return false;
    }
    // Only the position must be valid; the orientation is used as the runtime gave it.
    if ((location.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT) == 0) {
        return false;
    }
    headPose = location.pose;
    return true;
}

bool computeCarPose(XrPosef& carPose) {
    XrPosef head;
    if (!locateHead(head)) {
        return false;
    }
    XrVector3f headInCar;
    if (!readHeadPosition(headInCar)) {
        return false;
    }
    // The car is taken to face where the headset faces; its origin lies headInCar behind.
    carPose = composePose(head, invertPose({identity, headInCar}));
    return true;
}

XrPosef carAnchoredPose(const PanelState& panel) {
    XrPosef anchor = panel.carPoseAtFix;
    XrPosef live;
    if (computeCarPose(live)) {
        // The car's position follows the driver's head; its orientation stays as at the fix.
        anchor.position = live.position;
    }
    return composePose(anchor, panel.poseInCar);
}

void toggleCarAnchor(PanelState& panel) {
    const std::string id = decimal(panel.id);
    if (panel.anchorMode == AnchorMode::car) {
        releaseCarAnchor(panel);
        layerLog("UNFIX[" + id + "]: de vuelta a modo mundo.");
        return;
    }
    XrPosef car;
    if (!computeCarPose(car)) {
        layerLog("FIX[" + id + "]: no se pudo calcular pose del auto.");
        return;
    }
    panel.carPoseAtFix = car;
    panel.poseInCar = composePose(invertPose(car), panel.pose);
    panel.hasCarPoseAtFix = true;
    panel.anchorMode = AnchorMode::car;
    savePanelConfig(panel);
    layerLog("FIX[" + id + "]: panel anclado al coche. (Verde)");
    paintPlaceholder(panel, panel.editing, true);
}

void releaseCarAnchor(PanelState& panel) {
    if (panel.hasCarPoseAtFix) {
        panel.pose = carAnchoredPose(panel);
    }
    panel.hasCarPoseAtFix = false;
    panel.anchorMode = AnchorMode::world;
    savePanelConfig(panel);
    paintPlaceholder(panel, panel.editing, false);
}

void recenterPanel(PanelState& panel) {
    if (panel.anchorMode == AnchorMode::car) {
        releaseCarAnchor(panel);
    }
    panel.visible = true;
    panel.injectCount = 0;
    panel.injectLogCount = 0;
    XrPosef head;
    if (locateHead(head)) {
        // Beside the other panel's place at its own width, facing the eyes squarely.
        panel.scale = recenteredScale(panel.scale);
        const XrVector3f place{
            sideBySideX(panel.id, recenterPairCentre, panelWidthMetres(panel.scale)), recenterDrop,
            recenterDistance};
        panel.pose.position = head.position + rotateVector(head.orientation, place);
        panel.pose.orientation = head.orientation;
    } else {
        panel.pose = panel.savedPose;
        panel.scale = panel.savedScale;
    }
    savePanelConfig(panel);
    layerLog("RECENTER[" + decimal(panel.id) +
             "] -> panel activado y recentrado frente al piloto.");
}
