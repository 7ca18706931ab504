#pragma once

#include <cstdint>

#include "layer/layer_state.h"

constexpr uint32_t minSwapchainSide = 128;

// DXGI formats with the pictures' byte order: B, G, R, A.
constexpr int64_t formatBgra = 87;     // DXGI_FORMAT_B8G8R8A8_UNORM, read as linear values
constexpr int64_t formatBgraSrgb = 91; // DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, read as sRGB-encoded
// And with red and blue the other way round, for runtimes that list neither of those.
constexpr int64_t formatRgba = 28;     // DXGI_FORMAT_R8G8B8A8_UNORM
constexpr int64_t formatRgbaSrgb = 29; // DXGI_FORMAT_R8G8B8A8_UNORM_SRGB

// The session's format for the panels, from the runtime's list; logged once. Lock held.
void chooseSwapchainFormat();

// The size rule for a swapchain side: within 128 to `largest`, then made even.
uint32_t limitSwapchainSide(uint32_t requested, uint32_t largest);

// Gives the panel a new swapchain of the limited size and retires the old one two deep.
// False when the runtime refused it, or listed none of its images; the panel then keeps the
// swapchain it had. Lock held.
bool createPanelSwapchain(PanelState& panel, uint32_t width, uint32_t height);
// A new swapchain of the panel's size in place of one the runtime can no longer be trusted
// with: `forget` when the runtime no longer knows it, so no call names it again; otherwise it
// is retired as a resize retires it. One the runtime refuses is asked for again on the retry
// rhythm (askForWantedSwapchain) while the panel has none. Lock held.
bool remakePanelSwapchain(PanelState& panel, bool forget);
void askForWantedSwapchain(PanelState& panel);
// Image `index` of the panel's swapchain is known and may be written.
bool swapchainHasImage(const PanelState& panel, uint32_t index);
// Gives back the panel's swapchains, the retired ones too, and its pictures, on the device and
// in `pixels`. `callRuntime` false at process exit, when the runtime's module may be gone.
void releasePanelSwapchains(PanelState& panel, bool callRuntime = true);
