#pragma once

#include "layer/layer_state.h"

// The headset's pose in the LOCAL space for the frame being prepared.
bool locateHead(XrPosef& headPose);
// The car's pose in the LOCAL space: the headset moved back by the driver's head offset.
bool computeCarPose(XrPosef& carPose);
// Where a car-anchored panel hangs this frame.
XrPosef carAnchoredPose(const PanelState& panel);
// FIX or UNFIX, from a double click in edit mode.
void toggleCarAnchor(PanelState& panel);
// Back to the room, where the panel was last drawn.
void releaseCarAnchor(PanelState& panel);
// In front of the driver's eyes, and shown.
void recenterPanel(PanelState& panel);
