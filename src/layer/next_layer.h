// The next layer's functions, the only way the layer calls down the chain. Each list is the
// set one filler looks up, in the order it looks them up, so a name is written only once.
#pragma once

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
