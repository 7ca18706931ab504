// The next layer's functions, the only way the layer calls down the chain. Each list is the
// set one filler looks up, in the order it looks them up, so a name is written only once.
#pragma once

#include <atomic>

#include "layer/loader_abi.h"

// From the loader's next-layer entry at instance creation.
#define TW_NEXT_LOADER_FUNCTIONS(X) X(xrGetInstanceProcAddr) X(xrCreateApiLayerInstance)

// Looked up on the new instance at instance creation.
#define TW_NEXT_INSTANCE_FUNCTIONS(X)                                                              \
    X(xrCreateSession) X(xrDestroySession) X(xrEndFrame) X(xrWaitFrame) X(xrDestroyInstance)

// Looked up again at every session creation.
#define TW_NEXT_SESSION_FUNCTIONS(X)                                                               \
    X(xrCreateReferenceSpace)                                                                      \
    X(xrDestroySpace)                                                                              \
    X(xrCreateSwapchain)                                                                           \
    X(xrDestroySwapchain)                                                                          \
    X(xrEnumerateSwapchainImages)                                                                  \
    X(xrAcquireSwapchainImage)                                                                     \
    X(xrWaitSwapchainImage)                                                                        \
    X(xrReleaseSwapchainImage)                                                                     \
    X(xrLocateSpace)                                                                               \
    X(xrGetSystemProperties)                                                                       \
    X(xrEnumerateSwapchainFormats)

struct NextLayerFunctions {
#define TW_NEXT_SLOT(name) PFN_##name name = nullptr;
    TW_NEXT_LOADER_FUNCTIONS(TW_NEXT_SLOT)
    TW_NEXT_INSTANCE_FUNCTIONS(TW_NEXT_SLOT)
    TW_NEXT_SESSION_FUNCTIONS(TW_NEXT_SLOT)
#undef TW_NEXT_SLOT
};

static_assert(sizeof(NextLayerFunctions) == 18 * sizeof(void*));

// Slots 1 to 6 are stored whole, under the layer's lock, at every instance creation, and read
// by the hooks that run before they take the lock (or take none), on any thread: another thread
// may be creating an instance meanwhile.
template <class Function>
Function nextSlot(Function& slot) {
    return std::atomic_ref<Function>(slot).load(std::memory_order_acquire);
}
template <class Function>
void storeNextSlot(Function& slot, Function value) {
    std::atomic_ref<Function>(slot).store(value, std::memory_order_release);
}
