#pragma once

#include "layer/layer_state.h"

// Writes the panel's picture into the next image of its swapchain. True when an image was
// acquired, waited for and released, so the panel's quad may go into this frame.
bool uploadPanelImage(PanelState& panel);
