// A next layer for tests that a reader can trust: it hands out handles, records every call
// with its arguments, fails calls on request, and holds the layer to OpenXR's rules, the
// rulebook's, as the virtual headset does. A call that breaks one is refused with OpenXR's code
// and kept in `violations`; fixtures fail a test that leaves one. It neither paces nor orders
// frames (xrWaitFrame, xrBeginFrame): the threads suite calls xrWaitFrame and xrEndFrame as fast
// as two threads go, and the headset holds the frame loop to its rules.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "layer/loader_abi.h"
#include "layer/xr.h"
#include "platform/xr_graphics.h"
#include "rulebook/rulebook.h"
#include "support/loader.h"

enum class ObjectKind { instance, session, space, swapchain };

struct SwapchainRecord {
    XrSwapchainCreateInfo info{};
    std::vector<ID3D11Texture2D*> textures;
    std::vector<ID3D12Resource*> resources; // in a Direct3D 12 session, instead of `textures`
    rulebook::SwapchainImages images;
};

struct ObjectRecord {
    ObjectKind kind = ObjectKind::instance;
    bool alive = true;
    bool lost = false;    // a session the runtime called lost: it takes nothing but destroys
    bool refused = false; // a swapchain the runtime called invalid: gone for it
    uint64_t parent = 0;
    bool ownedByApp = false; // created by the test's application, not by the layer
    SwapchainRecord swapchain;
    XrReferenceSpaceType spaceType = XR_REFERENCE_SPACE_TYPE_MAX_ENUM; // for a space
    bool d3d12 = false; // a session bound to Direct3D 12, and its swapchains
};

struct SubmittedLayer {
    const XrCompositionLayerBaseHeader* address = nullptr;
    XrStructureType type = XR_TYPE_UNKNOWN;
    XrCompositionLayerQuad quad{};
    XrCompositionLayerProjection projection{};
    std::vector<XrCompositionLayerProjectionView> views;
};

struct SubmittedFrame {
    const XrFrameEndInfo* address = nullptr;
    XrFrameEndInfo info{};
    std::vector<SubmittedLayer> layers;
    XrResult result = XR_SUCCESS;

    std::vector<const XrCompositionLayerQuad*> quads() const;
};

struct Fault {
    std::string function; // empty: any call the layer makes
    XrResult code = XR_ERROR_RUNTIME_FAILURE;
    int skip = 0;  // calls that still succeed first
    int times = 1; // calls that then fail
    // The answer holds from then on, as a runtime means it: after XR_ERROR_SESSION_LOST the
    // session (of the handle the call named) stays lost, after XR_ERROR_HANDLE_INVALID the
    // swapchain an image call named is gone.
    bool lasting = false;
    // XR_SUCCESS for a call that did nothing and wrote none of its outputs.
    bool unwritten = false;
    // xrEndFrame: only frames that carry a quad of the layer's own count, and fail.
    bool framesWithPanels = false;
    uint64_t handle = 0; // only calls that name this handle count, when not 0
};

class ScriptedRuntime {
public:
    ScriptedRuntime();
    ~ScriptedRuntime();
    ScriptedRuntime(const ScriptedRuntime&) = delete;
    ScriptedRuntime& operator=(const ScriptedRuntime&) = delete;

    // The loader's entry for the next layer, to put behind an XrApiLayerCreateInfo.
    XrApiLayerNextInfo nextInfo{};

    // Scripting.
    void fail(const std::string& function, XrResult code, int times = 1, int skip = 0);
    void fail(const Fault& fault);
    // The panels' quads make the runtime refuse a frame: the application's layers alone pass.
    void refuseFramesWithPanels(XrResult code, int times = 1) {
        fail({"xrEndFrame", code, 0, times, false, false, true});
    }
    void lack(const std::string& function);
    std::vector<Fault> faults;
    std::vector<std::string> lacking;
    uint32_t imageCount = 3;
    uint32_t maxLayerCount = 16; // xrGetSystemProperties says so; xrEndFrame refuses more
    // What xrGetSystemProperties says instead, when set: a runtime that misstates its limit.
    std::optional<uint32_t> statedMaxLayerCount;
    // Layers of its own it counts against that limit, as one Pimax runtime does its guardian:
    // a frame within the stated limit is refused all the same (no rule broken by anyone).
    uint32_t ownLayersCounted = 0;
    // A refused frame is ended all the same, as some runtimes do: another xrEndFrame before the
    // next xrWaitFrame is refused with XR_ERROR_CALL_ORDER_INVALID. Otherwise, as OpenXR has it,
    // a refused frame stays in progress and may be ended again.
    bool endsRefusedFrames = false;
    // xrEnumerateSwapchainFormats lists these, sRGB first as runtimes do; xrCreateSwapchain
    // refuses any other.
    std::vector<int64_t> swapchainFormats = {91, 87};
    XrTime nextDisplayTime = 1'000'000'000;
    XrDuration framePeriod = 11'111'111;
    XrPosef headPose{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    XrSpaceLocationFlags headFlags =
        XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
    std::function<ID3D11Texture2D*(uint32_t width, uint32_t height)> makeTexture;
    std::function<void(ID3D11Texture2D*)> freeTexture;
    std::function<ID3D12Resource*(uint32_t width, uint32_t height, int64_t format)> makeImage12;
    std::function<void(ID3D12Resource*)> freeImage12;
    // Work that writes a Direct3D 12 image recorded but not yet executed on the queue: an image
    // must not come back before it is.
    std::function<bool()> imageWorkPending;
    std::function<void(const std::string& call)> onCall; // before each call is carried out

    // Records.
    std::vector<std::string> calls; // "xrDestroySwapchain(#7)"
    std::vector<XrSwapchainCreateInfo> swapchainCreates;
    std::vector<XrReferenceSpaceCreateInfo> spaceCreates;
    std::vector<std::string> lookups; // names asked of xrGetInstanceProcAddr
    std::vector<SubmittedFrame> frames;
    std::vector<std::string> violations;
    const XrApiLayerCreateInfo* lastLayerCreateInfo = nullptr;
    XrApiLayerCreateInfo lastLayerCreateInfoCopy{};
    int faultsInjected = 0;
    XrResult lastWaitFrameResult = XR_SUCCESS; // what xrWaitFrame last returned
    // Off for benchmarks and allocation counts: no call, frame or lookup is recorded then, so
    // the runtime allocates nothing per call.
    bool recording = true;

    // Queries.
    int aliveCount(ObjectKind kind, bool includeApp = false) const;
    bool isAlive(uint64_t handle) const;
    const ObjectRecord* object(uint64_t handle) const;
    std::vector<ID3D11Texture2D*> texturesOf(XrSwapchain swapchain) const;
    std::vector<ID3D12Resource*> resourcesOf(XrSwapchain swapchain) const;
    std::vector<std::string> callsNamed(const std::string& function) const;
    // The calls made on any of these handles (their numbers, as a call writes them after #).
    std::vector<std::string> callsOn(const std::vector<std::string>& handles) const;
    // The process ends: everything goes with it, and no rule is asked of anyone.
    void endProcess();
    // A swapchain for the application's own layers, with one texture when textures are made,
    // and an image released already; and a space to put them in.
    XrSwapchain createAppSwapchain(XrSession session, uint32_t imageWidth, uint32_t imageHeight,
                                   XrSwapchainUsageFlags usage = 0);
    XrSpace createAppSpace(XrSession session);
    // Both, for the application's frames in a new session: a 1024 x 1024 swapchain.
    void prepareApplication(XrSession session, ApplicationFrame& application) {
        application.swapchain = createAppSwapchain(session, 1024, 1024);
        application.space = createAppSpace(session);
    }
    // VIEW or LOCAL, for a space the layer created.
    XrReferenceSpaceType spaceType(XrSpace space) const;

    static uint64_t id(const void* handle) { return reinterpret_cast<uint64_t>(handle); }

    // The one runtime the C entry points reach.
    static ScriptedRuntime* current;

    // Entry points, for the loader table and for tests that play the application.
    static XrResult XRAPI_CALL getInstanceProcAddr(XrInstance, const char*, PFN_xrVoidFunction*);
    static XrResult XRAPI_CALL createApiLayerInstance(const XrInstanceCreateInfo*,
                                                      const XrApiLayerCreateInfo*, XrInstance*);
    static XrResult XRAPI_CALL destroyInstance(XrInstance);
    static XrResult XRAPI_CALL getSystemProperties(XrInstance, XrSystemId, XrSystemProperties*);
    static XrResult XRAPI_CALL createSession(XrInstance, const XrSessionCreateInfo*, XrSession*);
    static XrResult XRAPI_CALL destroySession(XrSession);
    static XrResult XRAPI_CALL waitFrame(XrSession, const XrFrameWaitInfo*, XrFrameState*);
    static XrResult XRAPI_CALL beginFrame(XrSession, const XrFrameBeginInfo*);
    static XrResult XRAPI_CALL endFrame(XrSession, const XrFrameEndInfo*);
    static XrResult XRAPI_CALL createReferenceSpace(XrSession, const XrReferenceSpaceCreateInfo*,
                                                    XrSpace*);
    static XrResult XRAPI_CALL destroySpace(XrSpace);
    static XrResult XRAPI_CALL locateSpace(XrSpace, XrSpace, XrTime, XrSpaceLocation*);
    static XrResult XRAPI_CALL enumerateSwapchainFormats(XrSession, uint32_t, uint32_t*, int64_t*);
    static XrResult XRAPI_CALL createSwapchain(XrSession, const XrSwapchainCreateInfo*,
                                               XrSwapchain*);
    static XrResult XRAPI_CALL destroySwapchain(XrSwapchain);
    static XrResult XRAPI_CALL enumerateSwapchainImages(XrSwapchain, uint32_t, uint32_t*,
                                                        XrSwapchainImageBaseHeader*);
    static XrResult XRAPI_CALL acquireSwapchainImage(XrSwapchain,
                                                     const XrSwapchainImageAcquireInfo*, uint32_t*);
    static XrResult XRAPI_CALL waitSwapchainImage(XrSwapchain, const XrSwapchainImageWaitInfo*);
    static XrResult XRAPI_CALL releaseSwapchainImage(XrSwapchain,
                                                     const XrSwapchainImageReleaseInfo*);

private:
    // Records the call and tells whether a fault replaces it: an error, or a wait's time-out.
    // A fault with another success code lets the call work and is returned by done().
    bool begin(const char* function, uint64_t handle, XrResult& faultCode,
               const XrFrameEndInfo* frame = nullptr);
    // A handle that names nothing, written into the output of a refused creation: a layer that
    // uses it anyway is caught by the call it makes with it.
    uint64_t refusedHandle() { return 0xBAD00000 + nextHandle++; }
    // The session a handle belongs to (itself for a session), or 0.
    uint64_t sessionOf(uint64_t handle) const;
    bool frameCarriesPanels(const XrFrameEndInfo* frame) const;
    bool frameRefused = false; // the last xrEndFrame was refused, and no xrWaitFrame came since
    XrResult done();
    XrResult pendingSuccess = XR_SUCCESS;
    ObjectRecord* live(uint64_t handle, ObjectKind kind, const char* function);
    uint64_t create(ObjectKind kind, uint64_t parent, bool ownedByApp = false);
    void violate(const std::string& what);
    // A rule the call broke: kept, and its code is the call's result.
    XrResult broken(const char* function, const rulebook::Verdict& verdict);
    rulebook::FrameWorld frameWorld; // made once, for the session of the frame being ended
    uint64_t frameSession = 0;
    void destroyTextures(SwapchainRecord& swapchain);
    // A session and what it holds end, by its destruction or its instance's; the layer's own
    // objects must be gone by then.
    void endSession(uint64_t session, const char* function);

    mutable std::recursive_mutex mutex;
    std::map<uint64_t, ObjectRecord> objects;
    uint64_t nextHandle = 0x100;
};
