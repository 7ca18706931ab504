// A panel's quad layer, rebuilt from the panel's state in every frame.
#include "compose/quad.h"
#include "panels/pixel_copy.h"
#include "placement/anchoring.h"
#include "placement/pose_math.h"

void buildPanelQuad(const PanelState& panel, XrCompositionLayerQuad& quad) {
    quad = XrCompositionLayerQuad{};
    quad.type = XR_TYPE_COMPOSITION_LAYER_QUAD;
    // Opaque, no flags: the runtime draws the quad over what lies below. A see-through panel's
    // pixels, and a picture of its own transparency, carry a straight (not premultiplied) alpha;
    // SteamVR blends by alpha whatever the flags say, others only with the source-alpha flag.
    quad.layerFlags = opacityByte(panel.opacity) == 255 && !panel.pictureHasOwnAlpha
                          ? 0
                          : XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
                                XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;
    quad.space =
        layerState.localSpace != XR_NULL_HANDLE ? layerState.localSpace : layerState.viewSpace;
    quad.eyeVisibility = XR_EYE_VISIBILITY_BOTH;
    quad.subImage.swapchain = panel.swapchain;
    quad.subImage.imageRect = {{0, 0}, {int32_t(panel.width), int32_t(panel.height)}};
    quad.subImage.imageArrayIndex = 0;

    XrPosef pose = panel.anchorMode == AnchorMode::car && panel.hasCarPoseAtFix
                       ? carAnchoredPose(panel)
                       : panel.pose;
    if (isDegenerateQuat(pose.orientation)) {
        pose = {{0.0f, 0.0f, 0.0f, 1.0f}, fallbackPosition(panel)};
    }
    // A runtime refuses an orientation that is not a unit quaternion, and turns in edit mode
    // and compositions with the car's pose carry any error of length along.
    pose.orientation = normalisedQuat(pose.orientation);
    quad.pose = pose;

    // Half a metre wide at scale 1; the height keeps the picture's aspect ratio.
    const float width = panelWidthMetres(panel.scale);
    const float aspect = float(panel.height) / float(panel.width != 0 ? panel.width : 1);
    quad.size = {width, aspect * width};
}
