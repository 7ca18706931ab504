// The virtual headset: an OpenXR runtime for Direct3D 11 and 12 whose display is a picture on disk.
// It models a runtime, nothing more: it knows no layer, checks what an OpenXR runtime must check,
// and writes down what it received so that tests can read it afterwards.
//
// Its state: one record per object, all of it under one lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/win32.h"

#include <d3d11.h>
#include <d3d12.h>

#include "layer/loader_abi.h"
#include "rulebook/rulebook.h"
#include "runtime/compositor.h"
#include "runtime/openxr_1_1.h"
#include "runtime/record.h"

namespace headset {

// How a runtime's compositor treats a quad's alpha.
enum class AlphaRule { followFlags, alwaysBlend, opaqueUnlessSourceAlpha };
// Layers a runtime adds to every frame of its own: appended and the list then cut at the limit
// without an error, or counted against the limit so that a frame within it is refused.
enum class OwnLayers { none, appendAndCut, countAgainstLimit };

// Read from the environment when an instance is created, so that each test can set up its
// own headset. All optional. VIRTUAL_HEADSET_PROFILE sets a runtime's behaviour first
// (profiles.cpp); every other variable overrides it.
struct Config {
    std::string profile = "generic";
    std::string recordFolder;      // VIRTUAL_HEADSET_RECORD: record.txt and the pictures
    std::vector<int64_t> formats;  // VIRTUAL_HEADSET_FORMATS: DXGI numbers, preferred first
    uint32_t maxLayerCount = 16;   // VIRTUAL_HEADSET_MAX_LAYERS
    int refuseSwapchain = 0;       // VIRTUAL_HEADSET_REFUSE_SWAPCHAIN: the Nth creation fails
    uint64_t loseSessionAfter = 0; // VIRTUAL_HEADSET_LOSE_SESSION_AFTER: frames, 0 never
    uint32_t imageHoldMs = 0;      // VIRTUAL_HEADSET_IMAGE_HOLD_MS: compositor keeps images
    int failWaits = 0;    // VIRTUAL_HEADSET_FAIL_WAITS: image waits that fail, from frame 20 on
    int failReleases = 0; // VIRTUAL_HEADSET_FAIL_RELEASES: image releases that fail, likewise
    bool pictures = true; // VIRTUAL_HEADSET_PICTURES=0: the record without pictures
    // What a profile sets: textures of the typeless format behind the one asked for, as OpenXR
    // says a runtime's are on Direct3D (some runtimes' are typed); the bind
    // flags a texture gets whatever the usage says (0: the usage bits alone); the compositor's
    // alpha rule; layers of its own; waits that never block, or whose time-out is cut to whole
    // milliseconds; xrWaitFrame returning at once; every Nth predicted display time negative.
    bool typeless = true;
    UINT alwaysBound = 0;
    AlphaRule alpha = AlphaRule::followFlags;
    OwnLayers ownLayers = OwnLayers::none; // VIRTUAL_HEADSET_OWN_LAYERS=append|count|none
    uint32_t ownLayerCount = 0;
    bool waitsNeverBlock = false;
    bool waitsInWholeMilliseconds = false;
    uint32_t timeOutEvery = 0; // every Nth wait with a finite time-out of a swapchain times out
    bool waitFrameAtOnce = false;
    uint32_t negativeTimeEvery = 0;
    // XR_VARJO_quad_views offered: at OpenXR 1.0 too, the four views of a context and a focus
    // view per eye that 1.1 calls the stereo configuration with a foveated inset.
    bool quadViews = false;
    // VIRTUAL_HEADSET_STILL_HEAD=1: the head at rest where LOCAL begins, so that two runs see
    // the same poses and pictures.
    bool stillHead = false;
    // VIRTUAL_HEADSET_CONTROLLERS=0: no controllers. Otherwise two simple controllers held still
    // on the wheel, bound through the application's suggestions for khr/simple_controller.
    bool controllers = true;
};

struct Image {
    ID3D11Texture2D* texture = nullptr;
    ID3D12Resource* resource = nullptr; // in a Direct3D 12 session, instead of `texture`
    int64_t busyUntil = 0;              // XrTime until which the compositor still reads it
};

struct Swapchain {
    uint64_t session = 0;
    XrSwapchainCreateInfo info{}; // as asked: a typeless texture is read through its format
    std::vector<Image> images;
    rulebook::SwapchainImages order; // acquired, waited and released as OpenXR says
};

struct Space {
    uint64_t session = 0;
    XrReferenceSpaceType type = XR_REFERENCE_SPACE_TYPE_LOCAL;
    XrPosef poseInReferenceSpace{}; // or in the action space
    uint64_t action = 0;            // an action space: its pose action, and the hand it names
    XrPath subactionPath = XR_NULL_PATH;
};

struct ActionSet {
    uint64_t instance = 0;
    std::string name;
    std::string localizedName;
    bool attached = false; // to a session: from then on it takes no actions and no bindings
};

struct Action {
    uint64_t set = 0;
    std::string name;
    std::string localizedName;
    XrActionType type = XR_ACTION_TYPE_BOOLEAN_INPUT;
    std::vector<XrPath> subactionPaths;
};

// One suggested binding: an action and the path of an input or output it is bound to.
struct Binding {
    uint64_t action = 0;
    XrPath path = XR_NULL_PATH;
};

// One layer of the last frame, with what composing it needs later.
struct SubmittedLayer {
    XrStructureType type = XR_TYPE_UNKNOWN;
    uint64_t space = 0;
    XrPosef pose{}; // a quad's pose in the LOCAL space at the frame's display time
    XrExtent2Df size{};
    XrCompositionLayerFlags flags = 0;
    bool own = false;       // a layer of the runtime's own
    uint64_t swapchain = 0; // a projection layer: its first view's
    int image = -1;
    XrRect2Di rect{};
};

struct Session {
    uint64_t instance = 0;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr; // the runtime's own reference
    ID3D12Device* device12 = nullptr;       // a Direct3D 12 session's, borrowed
    ID3D12CommandQueue* queue12 = nullptr;
    XrSessionState state = XR_SESSION_STATE_IDLE;
    bool running = false;
    bool exitRequested = false;
    bool lost = false;
    bool waitedForFrame = false; // an xrWaitFrame not yet followed by xrBeginFrame
    bool frameBegun = false;
    int64_t nextFrameTime = 0; // XrTime of the next display period's start
    uint64_t framesEnded = 0;
    std::vector<SubmittedLayer> lastFrame;
    XrTime lastDisplayTime = 0;
    std::string lastShape; // the last frame's layers as recorded, to write only changes
    std::string lastViews; // the same for its projection views' sub-images and depth
    std::map<uint64_t, Picture> snapshots; // images of the last frame whose swapchain is gone
    uint64_t framesWaited = 0;
    XrTime negativePrediction = 0; // the last negative display time it predicted
    ULONG contextReferences = 0;   // the device's immediate context's count at the last frame
    XrViewConfigurationType viewConfiguration = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    // Input: the action sets attached, the controllers' interaction profile (null until the
    // first sync that finds bindings for it), and what the last xrSyncActions made active.
    std::vector<uint64_t> attachedSets;
    XrPath interactionProfile = XR_NULL_PATH;
    std::vector<uint64_t> syncedSets;
    bool focusedAtSync = false;
};

// An event as xrPollEvent hands it out, with the session it belongs to (0: the instance's).
struct Event {
    XrEventDataBuffer data{XR_TYPE_EVENT_DATA_BUFFER};
    uint64_t session = 0;
};

struct Instance {
    XrVersion apiVersion = XR_MAKE_VERSION(1, 0, 0); // as the application asked for it
    bool d3d11Enabled = false;
    bool depthEnabled = false; // XR_KHR_composition_layer_depth
    bool d3d12Enabled = false;
    bool quadViewsEnabled = false; // XR_VARJO_quad_views
    std::deque<Event> events;
    std::vector<std::string> paths;                           // XrPath n is paths[n - 1]
    std::map<XrPath, std::vector<Binding>> suggestedBindings; // by interaction profile
    bool graphicsRequirementsQueried = false;
    uint64_t session = 0; // one session at a time, as most runtimes allow
};

struct Headset {
    std::mutex lock;
    Config config;
    Record record;
    std::map<uint64_t, Instance> instances;
    std::map<uint64_t, Session> sessions;
    std::map<uint64_t, Space> spaces;
    std::map<uint64_t, Swapchain> swapchains;
    std::map<uint64_t, ActionSet> actionSets;
    std::map<uint64_t, Action> actions;
    std::map<std::string, uint64_t> calls; // by function, for the record at unload
    uint64_t nextHandle = 1;
    int swapchainsCreated = 0;
    int waitsFailed = 0;
    int releasesFailed = 0;
    int64_t epoch = 0;           // XrTime at load: the head's sway starts here
    std::optional<LUID> adapter; // DXGI's first, once looked for
};

extern Headset headset;

// Handles are numbers; the kinds share one counter, so no handle names two objects.
template <class Handle>
Handle toHandle(uint64_t id) {
    return reinterpret_cast<Handle>(uintptr_t(id));
}
template <class Handle>
uint64_t toId(Handle handle) {
    return uint64_t(reinterpret_cast<uintptr_t>(handle));
}

// XrTime: nanoseconds of the performance counter.
int64_t now();
void sleepUntil(int64_t time);
// True once the process has begun to exit (ExitProcess, or the end of main).
bool processExiting();

// Poses of the head and the reference spaces in the LOCAL space at a time.
XrPosef headPose(XrTime time);
XrPosef referencePose(XrReferenceSpaceType type, XrTime time);
XrPosef spacePose(const Space& space, XrTime time);
// The views of a view configuration the headset offers to that instance (stereo, mono for
// applications that render one picture, and a context and a focus view for each eye at 1.1 or
// with XR_VARJO_quad_views); 0 for one it does not offer it.
uint32_t viewCount(XrViewConfigurationType type, const Instance& instance);
// The same of a configuration a session has begun with.
uint32_t viewCount(XrViewConfigurationType type);

void queueState(Session& session, uint64_t sessionId, XrSessionState state);
// Writes the last frame of a session as pictures, when a record folder is set.
void composeLastFrame(Session& session, uint64_t sessionId);
Picture readImage(Session& session, const Swapchain& swapchain, int image);
// The colour formats the headset reads back, of 8 bits a channel, of either API.
enum class Readable { no, bgra, rgba };
Readable readableFormat(int64_t format);
// Rows read back in a readable format, as a picture: RGBA ones turned into BGRA.
Picture pictureOfRows(const uint8_t* rows, size_t pitch, uint32_t width, uint32_t height,
                      int64_t format);

// The first structure of that type in a `next` chain, or null.
template <class Found>
const Found* findInChain(const void* next, XrStructureType type) {
    for (auto* item = static_cast<const XrBaseInStructure*>(next); item != nullptr;
         item = item->next) {
        if (item->type == type) {
            return reinterpret_cast<const Found*>(item);
        }
    }
    return nullptr;
}

// The adapter the headset shows on, for either API's requirements: DXGI's first.
LUID defaultAdapter();

// Direct3D 12 (d3d12.cpp): a swapchain's images as committed textures handed out in
// RENDER_TARGET (depth ones in DEPTH_WRITE), their release (of either API), and an image read
// back through the session's queue.
// False, with the reason, when the device refuses one; nothing is then left.
bool createImages12(const Session& session, const XrSwapchainCreateInfo& info, DXGI_FORMAT format,
                    bool depth, uint32_t count, std::vector<Image>& images, std::string& failure);
void releaseImages(std::vector<Image>& images);
Picture readImage12(const Session& session, const Swapchain& swapchain, int image);

// Every entry point: the lock, nothing thrown out, the call counted, and a note of calls made
// while the process exits (nothing should reach a runtime then). A function that lets go of
// the lock while it blocks takes it again through `resume`, which counts nothing.
template <class Work>
XrResult resume(Work&& work) noexcept {
    try {
        std::lock_guard<std::mutex> guard(headset.lock);
        return work();
    } catch (...) {
        return XR_ERROR_RUNTIME_FAILURE;
    }
}
template <class Work>
XrResult entry(const char* function, Work&& work) noexcept {
    try {
        if (processExiting()) {
            headset.record.line(std::string("exit-call ") + function);
        }
        std::lock_guard<std::mutex> guard(headset.lock);
        ++headset.calls[function];
        return work();
    } catch (...) {
        return XR_ERROR_RUNTIME_FAILURE;
    }
}

// A call OpenXR refuses: the refusal is recorded with its reason.
XrResult refuse(const char* function, XrResult code, const std::string& why);

// The two-call idiom of every xrEnumerate function and of every string handed out.
template <class Item>
XrResult enumerate(const char* function, const std::vector<Item>& items, uint32_t capacity,
                   uint32_t* count, Item* out) {
    if (count == nullptr) {
        return refuse(function, XR_ERROR_VALIDATION_FAILURE, "no count output");
    }
    *count = uint32_t(items.size());
    if (capacity == 0) {
        return XR_SUCCESS;
    }
    if (capacity < items.size()) {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        out[i] = items[i];
    }
    return XR_SUCCESS;
}
// A string with its terminating zero, which the count includes.
inline std::vector<char> withTerminator(const std::string& text) {
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

XrResult refuse(const char* function, const rulebook::Verdict& verdict);
// A call refused because the headset's configuration said so.
XrResult scripted(const char* function, XrResult code, const std::string& why);

Instance* findInstance(XrInstance handle);
Session* findSession(XrSession handle);
Space* findSpace(XrSpace handle);
Swapchain* findSwapchain(XrSwapchain handle);
ActionSet* findActionSet(XrActionSet handle);
Action* findAction(XrAction handle);
uint64_t newHandle();

// The pose of an action space in the LOCAL space, if the action is active there now.
std::optional<XrPosef> actionSpacePose(const Space& space);
// Action sets destroyed with their instance, and how many were left alive.
size_t destroyActionSets(uint64_t instance);
// The sessions of an instance destroyed with it, each with what it still held; how many.
size_t destroySessionsWithInstance(uint64_t instance);

// The behaviour of a runtime that PC VR drivers use, into the configuration; false for a name
// it does not know.
bool applyProfile(const std::string& name, Config& config);

} // namespace headset
