#pragma once

#include "layer/layer_state.h"

enum class SourceOpening { connected, absent, notMappable };

// Opens and maps the panel's region whole; on success `mapping`, `view` and `header` are set.
SourceOpening openFrameSource(PanelState& panel);

// Once per shown frame: reconnects, acts on a recenter request, and takes the picture.
void pollFrameSource(PanelState& panel);
