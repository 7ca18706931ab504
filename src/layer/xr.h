// The OpenXR types the layer speaks, D3D11 binding included.
#pragma once

#include "platform/xr_d3d11.h"
