#pragma once

#include "layer/layer_state.h"

// Paints the panel's state colour with a black frame and red corners into `pixels`, every
// pixel at the panel's opacity.
void paintPlaceholder(PanelState& panel, bool editing, bool anchored);
