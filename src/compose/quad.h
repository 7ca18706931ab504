#pragma once

#include "layer/layer_state.h"

// The panel's quad for this frame: the whole swapchain image, at its pose, at its size.
void buildPanelQuad(const PanelState& panel, XrCompositionLayerQuad& quad);
