#pragma once

#include "layer/layer_state.h"

// Paints the panel's state colour with a black frame and red corners into `pixels`.
void paintPlaceholder(PanelState& panel, bool editing, bool anchored);
