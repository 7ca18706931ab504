// OpenXR's rules for what a runtime is handed, written once for every runtime of the tests: the
// scripted runtime of the host suites, the fault walk and the fuzz targets, and the virtual
// headset under Wine. Each check returns the code OpenXR says a runtime must return, with the
// reason in words; a call that breaks no rule gets XR_SUCCESS. The runtimes keep their own
// objects and ask the rulebook about them, so the fast double and the real runtime judge alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layer/xr.h"

namespace rulebook {

struct Verdict {
    XrResult code = XR_SUCCESS;
    std::string why;
    bool refused() const { return XR_FAILED(code); }
};

Verdict refuse(XrResult code, std::string why);

// "A structure of type T": present, and its `type` says so. XR_ERROR_VALIDATION_FAILURE.
Verdict structure(const void* argument, XrStructureType type, const char* what);

// "Valid orientations ... must be unit quaternions" (within 1% of length 1): XR_ERROR_POSE_INVALID.
bool isUnitQuaternion(const XrQuaternionf& q);
Verdict pose(const XrPosef& pose, const std::string& what);

// ---- swapchain images ------------------------------------------------------------------------
// One swapchain's images in OpenXR's order: acquired in turn, the oldest acquired one waited for,
// the waited one released. "A swapchain image must have been successfully waited on without
// timeout before it is released": a wait that times out or fails leaves its image acquired, and
// the next wait is for that same image.
struct SwapchainImages {
    uint32_t count = 0;
    bool staticImage = false;       // XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT: acquired once only
    std::vector<uint32_t> acquired; // acquired and not yet waited for, oldest first
    int waited = -1;                // waited for and not yet released
    int lastReleased = -1;          // what a layer that names the swapchain shows
    uint32_t nextImage = 0;
    uint32_t acquisitions = 0;
    uint64_t waits = 0;
    uint64_t timedOut = 0;                 // waits that ended with XR_TIMEOUT_EXPIRED
    std::vector<XrDuration> timeoutsAsked; // every time-out a wait asked for, once each, ascending
};

// A runtime's swapchains have `count` images; a static one has one ("only one image").
SwapchainImages imagesFor(const XrSwapchainCreateInfo& info, uint32_t count);
// On success `index` is the image handed out.
Verdict acquireImage(SwapchainImages& images, const XrSwapchainImageAcquireInfo* info,
                     uint32_t* index);
// Before the wait (which may block): the image waited for is images.acquired.front().
Verdict checkWait(SwapchainImages& images, const XrSwapchainImageWaitInfo* info);
// After it: only XR_SUCCESS leaves the image waited for.
void finishWait(SwapchainImages& images, XrResult outcome);
Verdict releaseImage(SwapchainImages& images, const XrSwapchainImageReleaseInfo* info);
// "waits=N timed-out=M timeout-ns=T[,T...]": the waits asked of a swapchain, for a
// runtime's record.
std::string describeWaits(const SwapchainImages& images);

// ---- creating things -------------------------------------------------------------------------
struct SwapchainLimits {
    std::vector<int64_t> formats; // as xrEnumerateSwapchainFormats lists them
    uint32_t maxWidth = 4096;
    uint32_t maxHeight = 4096;
    uint32_t maxSampleCount = 1;
    XrSwapchainUsageFlags usage =
        XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT |
        XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT | XR_SWAPCHAIN_USAGE_TRANSFER_SRC_BIT |
        XR_SWAPCHAIN_USAGE_TRANSFER_DST_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT |
        XR_SWAPCHAIN_USAGE_MUTABLE_FORMAT_BIT;
    XrSwapchainCreateFlags createFlags = XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT;
};
Verdict swapchainCreation(const XrSwapchainCreateInfo* info, const SwapchainLimits& limits);

Verdict referenceSpaceCreation(const XrReferenceSpaceCreateInfo* info,
                               const std::vector<XrReferenceSpaceType>& offered);
Verdict spaceLocation(XrTime time, const XrSpaceLocation* location);

// ---- paths, actions and bindings -------------------------------------------------------------
// "A well-formed path string": '/' then components of lowercase letters, digits, '-', '_' and
// '.', none empty or made only of dots, no '/' at the end, shorter than XR_MAX_PATH_LENGTH.
// XR_ERROR_PATH_FORMAT_INVALID.
Verdict pathString(const char* text);
// An action set's or action's name, not empty and ended within its array (XR_ERROR_NAME_INVALID)
// and "a well-formed path name string" (XR_ERROR_PATH_FORMAT_INVALID), and its localized name,
// which must not be empty: XR_ERROR_LOCALIZED_NAME_INVALID.
Verdict actionNames(const char* name, size_t nameSize, const char* localizedName,
                    size_t localizedSize);
// /user/hand/left, /user/hand/right, /user/head, /user/gamepad, /user/treadmill.
bool isTopLevelUserPath(const std::string& path);
// An action's subaction paths: top-level user paths, none twice. XR_ERROR_PATH_UNSUPPORTED.
Verdict subactionPaths(const std::vector<std::string>& paths);

// An input or output of an interaction profile: a component path such as /input/select/click
// or /output/haptic, under one user path or, with none named, under each of the profile's.
struct ProfileComponent {
    std::string path;
    std::string userPath;
    uint32_t sinceMinor = 0; // part of the profile from OpenXR 1.<sinceMinor> on
};
// An interaction profile OpenXR defines, with the inputs and outputs it has.
struct InteractionProfile {
    std::string path; // /interaction_profiles/<vendor>/<name>
    std::string localizedName;
    uint32_t sinceMinor = 0; // OpenXR 1.<sinceMinor> defines it
    std::vector<std::string> userPaths;
    std::vector<ProfileComponent> components;
};
// Every profile of OpenXR 1.0 and 1.1, as the registry gives them (interaction_profiles.cpp).
const std::vector<InteractionProfile>& registryProfiles();
// The profile of that path in an instance of that OpenXR version, or none:
// XR_ERROR_PATH_UNSUPPORTED for a suggestion.
const InteractionProfile* interactionProfile(const std::string& path,
                                             XrVersion version = XR_MAKE_VERSION(1, 0, 0));
// A binding path the profile has in that version: a user path and a component of it, or an
// identifier that stands for its components (.../input/trigger for .../input/trigger/value).
bool hasBindingPath(const InteractionProfile& profile, const std::string& path,
                    XrVersion version = XR_MAKE_VERSION(1, 0, 0));

// ---- names -----------------------------------------------------------------------------------
// The registry's name of a structure type, of the core or of any extension, whether the headers
// the tests build with know it or not (structure_type_names.cpp); null for a value it does not
// define. OpenXR lets a runtime name a type of an extension that is not enabled.
const char* structureTypeName(XrStructureType type);

// ---- ending a frame --------------------------------------------------------------------------
// What the frame check asks of the runtime's objects.
struct SwapchainFacts {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t arraySize = 1;
    bool released = false; // an image was released since the swapchain was made
    bool depth = false;    // made with XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
};

// A runtime keeps one and points it at the session a frame belongs to: it allocates nothing
// per frame.
struct FrameWorld {
    uint32_t maxLayerCount = 16;
    uint32_t viewCount = 2; // of the session's primary view configuration
    XrEnvironmentBlendMode blendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE; // the one offered
    bool depthEnabled = true; // XR_KHR_composition_layer_depth, enabled on the instance
    std::function<bool(XrSpace)> knowsSpace;
    std::function<std::optional<SwapchainFacts>(XrSwapchain)> swapchain;
};

// The frame end info and every layer in it; the first broken rule is the verdict.
Verdict frameEnd(const XrFrameEndInfo* info, const FrameWorld& world);

// XR_KHR_composition_layer_depth: the XrCompositionLayerDepthInfoKHR in a projection view's
// chain, when it holds one (`layer` and `view` say where, for the reason). Its sub-image is that
// of a depth swapchain with a released image, its rect inside it; "minDepth and maxDepth ... in
// the range of [0.0,1.0]", "maxDepth >= minDepth", and farZ not "the same value as nearZ" (either
// may be infinite): XR_ERROR_VALIDATION_FAILURE. Without the extension enabled the structure
// must not be there: XR_ERROR_LAYER_INVALID, as the CTS's case of the extension says.
Verdict depthInfo(const XrCompositionLayerProjectionView& view, const FrameWorld& world,
                  uint32_t layer, uint32_t viewIndex);

} // namespace rulebook
