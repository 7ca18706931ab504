#pragma once

#include "layer/layer_state.h"

enum class SourceOpening { connected, absent, notMappable };

// Opens and maps the panel's region whole; on success `mapping`, `view` and `header` are set.
SourceOpening openFrameSource(PanelState& panel);

// Once per shown frame: reconnects, acts on a recenter request, and takes the picture.
void pollFrameSource(PanelState& panel);

// Copies a w x h picture into a panel picture of panelWidth x panelHeight whose rows lie
// `pitch` bytes apart, cut to the overlap, with every alpha byte set to `alpha` (the panel's
// opacity). Bytes outside the overlap stay; they carry that alpha already.
void copyPicture(const uint8_t* picture, uint32_t w, uint32_t h, uint8_t* destination, size_t pitch,
                 uint32_t panelWidth, uint32_t panelHeight, uint8_t alpha);
