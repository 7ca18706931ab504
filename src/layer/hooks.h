// Entry points handed to the OpenXR loader. All of them are noexcept: nothing the layer does
// may throw into the application.
#pragma once

#include "layer/loader_abi.h"

#ifdef _WIN32
#define TW_EXPORT extern "C" __declspec(dllexport)
#else
#define TW_EXPORT extern "C"
#endif

TW_EXPORT XrResult XRAPI_CALL
xrNegotiateLoaderApiLayerInterface(const XrNegotiateLoaderInfo* loaderInfo, const char* layerName,
                                   XrNegotiateApiLayerRequest* apiLayerRequest) noexcept;

XrResult XRAPI_CALL hookCreateApiLayerInstance(const XrInstanceCreateInfo* info,
                                               const XrApiLayerCreateInfo* layerInfo,
                                               XrInstance* instance) noexcept;
XrResult XRAPI_CALL hookGetInstanceProcAddr(XrInstance instance, const char* name,
                                            PFN_xrVoidFunction* function) noexcept;
XrResult XRAPI_CALL hookCreateSession(XrInstance instance, const XrSessionCreateInfo* createInfo,
                                      XrSession* session) noexcept;
XrResult XRAPI_CALL hookDestroySession(XrSession session) noexcept;
XrResult XRAPI_CALL hookDestroyInstance(XrInstance instance) noexcept;
XrResult XRAPI_CALL hookWaitFrame(XrSession session, const XrFrameWaitInfo* frameWaitInfo,
                                  XrFrameState* frameState) noexcept;
XrResult XRAPI_CALL hookEndFrame(XrSession session, const XrFrameEndInfo* frameEndInfo) noexcept;

// The module entry point's two events. `processEnding` is true when the whole process exits
// (DllMain's reserved argument is set): other modules may already be gone then.
void onProcessAttach() noexcept;
void onProcessDetach(bool processEnding) noexcept;
