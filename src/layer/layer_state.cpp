/*
 * Defines the one layer record and the failure counter the hooks share.
 */
#include "layer/layer_state.h"

LayerState layerState;
std::atomic<int32_t> endFrameFailureCount{0};
