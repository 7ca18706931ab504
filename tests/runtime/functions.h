// The OpenXR functions the headset offers, each named once: declared here with the types of
// the OpenXR headers, defined in the file of its kind, and handed out by xrGetInstanceProcAddr.
#pragma once

#include <type_traits>

#include "layer/xr.h"
#include "platform/xr_graphics.h"
#include "runtime/openxr_1_1.h"

// Four of these five lists are settled by what an instance asked for, and the first by nothing at
// all: its functions are answered even for a null instance. Each list takes the name of another
// macro and applies it to every function name it holds, so the same list yields the declarations
// below and the name comparisons in xrGetInstanceProcAddr. A new name is therefore declared and
// looked up at once, and the program links only when a function of that name is defined too. Which
// list a name stands in decides who can receive it, while its place within the list changes no
// answer.
#define HEADSET_GLOBAL_FUNCTIONS(X)                                                                \
    X(xrGetInstanceProcAddr)                                                                       \
    X(xrEnumerateApiLayerProperties)                                                               \
    X(xrEnumerateInstanceExtensionProperties)                                                      \
    X(xrCreateInstance)

// Asked for with a null instance, a name from this list gives XR_ERROR_HANDLE_INVALID, because the
// lookup stops before it gets here. With a live instance the list is searched without a further
// condition, so a function tied to a version or an extension must stay out of it: xrLocateSpaces
// here would also reach an instance created for 1.0. Every line but the last needs its backslash,
// since a lost one ends the list there.
#define HEADSET_INSTANCE_FUNCTIONS(X)                                                              \
    X(xrDestroyInstance)                                                                           \
    X(xrGetInstanceProperties)                                                                     \
    X(xrPollEvent)                                                                                 \
    X(xrResultToString)                                                                            \
    X(xrStructureTypeToString)                                                                     \
    X(xrGetSystem)                                                                                 \
    X(xrGetSystemProperties)                                                                       \
    X(xrEnumerateEnvironmentBlendModes)                                                            \
    X(xrEnumerateViewConfigurations)                                                               \
    X(xrGetViewConfigurationProperties)                                                            \
    X(xrEnumerateViewConfigurationViews)                                                           \
    X(xrCreateSession)                                                                             \
    X(xrDestroySession)                                                                            \
    X(xrBeginSession)                                                                              \
    X(xrEndSession)                                                                                \
    X(xrRequestExitSession)                                                                        \
    X(xrEnumerateReferenceSpaces)                                                                  \
    X(xrCreateReferenceSpace)                                                                      \
    X(xrDestroySpace)                                                                              \
    X(xrLocateSpace)                                                                               \
    X(xrGetReferenceSpaceBoundsRect)                                                               \
    X(xrLocateViews)                                                                               \
    X(xrEnumerateSwapchainFormats)                                                                 \
    X(xrCreateSwapchain)                                                                           \
    X(xrDestroySwapchain)                                                                          \
    X(xrEnumerateSwapchainImages)                                                                  \
    X(xrAcquireSwapchainImage)                                                                     \
    X(xrWaitSwapchainImage)                                                                        \
    X(xrReleaseSwapchainImage)                                                                     \
    X(xrWaitFrame)                                                                                 \
    X(xrBeginFrame)                                                                                \
    X(xrEndFrame)                                                                                  \
    X(xrStringToPath)                                                                              \
    X(xrPathToString)                                                                              \
    X(xrCreateActionSet)                                                                           \
    X(xrDestroyActionSet)                                                                          \
    X(xrCreateAction)                                                                              \
    X(xrDestroyAction)                                                                             \
    X(xrSuggestInteractionProfileBindings)                                                         \
    X(xrAttachSessionActionSets)                                                                   \
    X(xrGetCurrentInteractionProfile)                                                              \
    X(xrSyncActions)                                                                               \
    X(xrGetActionStateBoolean)                                                                     \
    X(xrGetActionStateFloat)                                                                       \
    X(xrGetActionStateVector2f)                                                                    \
    X(xrGetActionStatePose)                                                                        \
    X(xrCreateActionSpace)                                                                         \
    X(xrApplyHapticFeedback)                                                                       \
    X(xrStopHapticFeedback)                                                                        \
    X(xrEnumerateBoundSourcesForAction)                                                            \
    X(xrGetInputSourceLocalizedName)

// OpenXR 1.1's own, handed out only to an instance created for 1.1.
#define HEADSET_1_1_FUNCTIONS(X) X(xrLocateSpaces)

// Handed out only to an instance that enabled XR_KHR_D3D11_enable, or XR_KHR_D3D12_enable.
#define HEADSET_D3D11_FUNCTIONS(X) X(xrGetD3D11GraphicsRequirementsKHR)
// Kept apart from the Direct3D 11 list because an instance may enable either extension, both or
// neither, and each list is searched under its own flag. An instance with Direct3D 11 alone that
// asks for this name falls through every list and gets XR_ERROR_FUNCTION_UNSUPPORTED with a null
// pointer.
#define HEADSET_D3D12_FUNCTIONS(X) X(xrGetD3D12GraphicsRequirementsKHR)

namespace headset {
// PFN_ types are pointers to functions, so removing the pointer leaves a function type, and a name
// declared with it is a function and not a variable. xrCreateInstance becomes
// std::remove_pointer_t<PFN_xrCreateInstance> xrCreateInstance, with parameters, result and
// calling convention taken from the headers. The semicolon belongs to the macro, which is why the
// lines below have none.
#define HEADSET_DECLARE(name) std::remove_pointer_t<PFN_##name> name;
// Standing in the namespace, these functions are distinct from the global ones of the same names
// in the OpenXR headers. Their definitions must be in the namespace too: one at global scope would
// be another function, and the address taken in the lookup would find nothing at link time. The
// helper macro goes away after its last use, while the lists stay defined for the lookup.
HEADSET_GLOBAL_FUNCTIONS(HEADSET_DECLARE)
HEADSET_INSTANCE_FUNCTIONS(HEADSET_DECLARE)
HEADSET_1_1_FUNCTIONS(HEADSET_DECLARE)
HEADSET_D3D11_FUNCTIONS(HEADSET_DECLARE)
HEADSET_D3D12_FUNCTIONS(HEADSET_DECLARE)
#undef HEADSET_DECLARE
} // namespace headset
