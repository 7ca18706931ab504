// The runtime's answers to the layer's own calls: what a refusal leaves the panels, and its line,
// said once a session.
#pragma once

#include <string>

#include "layer/layer_state.h"

// What follows from a refused call: it is tried again later; the swapchain it named is gone for
// the runtime, so it is forgotten and another made; or the session is lost, and the layer asks
// nothing of it any more but to destroy what it made, until the next session.
enum class Refused { retry, swapchainGone, sessionLost };

// Writes `line` unless this session has written it already. Lock held.
void sayOnce(const std::string& line);

// A failure `result` of the layer's own `function`: marks a lost session, says so once, and
// tells what follows. `onSwapchain`: the call named a panel's swapchain. `otherwise` ends the
// line of a refusal that is neither of the other two, after "(codigo N)". Lock held.
Refused runtimeRefused(const char* function, XrResult result, bool onSwapchain,
                       const char* otherwise);
// For calls with a refusal line of their own: only the loss of the session, marked and said.
void noteLoss(const char* function, XrResult result);

// The endings of the usual refusals' lines.
constexpr const char* triedNextFrame = "; se reintenta en el proximo frame.";
constexpr const char* notRetried = "; no se reintenta.";

// A panel's swapchain or space destroyed: a refusal is said, and the handle forgotten all the
// same, since no call can make it go otherwise.
void destroySwapchain(XrSwapchain swapchain);
void destroySpace(XrSpace space);
