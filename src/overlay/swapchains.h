#pragma once

#include <cstdint>

#include "layer/layer_state.h"

constexpr uint32_t minSwapchainSide = 128;

// The size rule for a swapchain side: within 128 to `largest`, then made even.
uint32_t limitSwapchainSide(uint32_t requested, uint32_t largest);

// Gives the panel a new swapchain of the limited size and retires the old one two deep.
// False when the runtime refused it; the panel is then unchanged. Lock held.
bool createPanelSwapchain(PanelState& panel, uint32_t width, uint32_t height);
