#pragma once

#include "layer/layer_state.h"

// A panel's quad is half a metre wide at scale 1 (a scale below 0.2 counts as 0.65).
float panelWidthMetres(float scale);
// The x of a panel of that width beside the other, Main left and Inputs right of the pair's
// middle, their inner edges a small gap apart; a panel of 3 to 8 on the middle itself.
float sideBySideX(PanelId id, float pairCentre, float width);
// Where a panel whose orientation is unusable is drawn: its recentred place for a head at the
// origin looking down -Z.
XrVector3f fallbackPosition(const PanelState& panel);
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
