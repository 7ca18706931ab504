#pragma once

#include "layer/xr.h"

// Builds the overlay once for the session just created. Runs with the layer's lock held.
void initOverlay(const XrSessionCreateInfo* createInfo);
