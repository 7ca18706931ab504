/*
 * Plays an OpenXR runtime for tests of an API layer, answering the layer's calls from records
 * instead of a device. getInstanceProcAddr and createApiLayerInstance hand out static entry
 * points, which reach their object through the shared pointer current and lock its mutex.
 * Typically an entry point first asks begin, which logs the call and may inject a queued fault,
 * then checks the handle with live, puts the arguments to the rulebook and leaves through done.
 * Broken rules are collected as violations for the test to read. The private helpers take no lock
 * and count on their caller to hold it.
 */
#include <algorithm>
#include <cstring>
#include <optional>

#include "support/scripted_runtime.h"

// The entry points are plain functions with no object argument, so this pointer is their only way
// to a runtime. It must be set while any of them is called.
ScriptedRuntime* ScriptedRuntime::current = nullptr;

namespace {

// The number comes from create's counter and is not an address. The handle only carries it to the
// caller and back, and nothing here dereferences it.
template <class Handle>
Handle asHandle(uint64_t id) {
    return reinterpret_cast<Handle>(id);
}

const char* kindName(ObjectKind kind) {
    switch (kind) {
    case ObjectKind::instance:
        return "instance";
    case ObjectKind::session:
        return "session";
    case ObjectKind::space:
        return "space";
    case ObjectKind::swapchain:
        return "swapchain";
    }
    // Reached only by a value outside the four cases above.
    return "?";
}

} // namespace

// The pointers lead into this frame's own layers, so they hold only as long as that vector is
// neither changed nor destroyed.
std::vector<const XrCompositionLayerQuad*> SubmittedFrame::quads() const {
    std::vector<const XrCompositionLayerQuad*> found;
    for (const SubmittedLayer& layer : layers) {
        if (layer.type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            found.push_back(&layer.quad);
        }
    }
    return found;
}

// Wires the rulebook's questions about a frame to the object records, fills the loader's chain
// entry and makes this the runtime that answers. The two lambdas keep this, so they speak for this
// very object.
ScriptedRuntime::ScriptedRuntime() {
    // Takes no lock, since it is meant to be asked while endFrame holds the mutex. A space of
    // another session counts as unknown, which is why endFrame sets frameSession before it judges
    // the frame.
    frameWorld.knowsSpace = [this](XrSpace space) {
        auto found = objects.find(id(space));
        return found != objects.end() && found->second.kind == ObjectKind::space &&
               found->second.alive && found->second.parent == frameSession;
    };
    // An empty answer stands for a swapchain that is unknown, dead, of another kind or of another
    // session.
    frameWorld.swapchain = [this](XrSwapchain swapchain) {
        std::optional<rulebook::SwapchainFacts> facts;
        auto found = objects.find(id(swapchain));
        if (found != objects.end() && found->second.kind == ObjectKind::swapchain &&
            found->second.alive && found->second.parent == frameSession) {
            const SwapchainRecord& record = found->second.swapchain;
            // lastReleased is an image index, so 0 already means that an image was released; only
            // a negative value means none was.
            facts = rulebook::SwapchainFacts{
                record.info.width, record.info.height, record.info.arraySize,
                record.images.lastReleased >= 0,
                (record.info.usageFlags & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0};
        }
        return facts;
    };
    // The loader interface has a layer check the type, version and size of this struct before
    // using it, so all three must match the headers in use.
    nextInfo.structType = XR_LOADER_INTERFACE_STRUCT_API_LAYER_NEXT_INFO;
    nextInfo.structVersion = XR_API_LAYER_NEXT_INFO_STRUCT_VERSION;
    nextInfo.structSize = sizeof nextInfo;
    std::strcpy(nextInfo.layerName, "scripted runtime");
    nextInfo.nextGetInstanceProcAddr = &getInstanceProcAddr;
    nextInfo.nextCreateApiLayerInstance = &createApiLayerInstance;
    // Ends the chain: no further layer stands between the one under test and this runtime.
    nextInfo.next = nullptr;
    // The runtime constructed last answers, even if an earlier one still exists.
    current = this;
}

// Textures of swapchains that were never destroyed are given back here, the application's
// included. The free callbacks must therefore still work at this point.
ScriptedRuntime::~ScriptedRuntime() {
    for (auto& [handle, object] : objects) {
        if (object.kind == ObjectKind::swapchain) {
            destroyTextures(object.swapchain);
        }
    }
    // With runtimes A and then B constructed, destroying A leaves current at B. Destroying B
    // clears it and does not bring A back.
    if (current == this) {
        current = nullptr;
    }
}

// Lets skip matching calls through, then makes the next times calls answer with code. With times 2
// and skip 1, the first call passes, the second and third get the code, and the fourth passes
// again. The braces list skip before times, the reverse of the parameters.
void ScriptedRuntime::fail(const std::string& function, XrResult code, int times, int skip) {
    std::lock_guard guard(mutex);
    faults.push_back({function, code, skip, times});
}

void ScriptedRuntime::fail(const Fault& fault) {
    std::lock_guard guard(mutex);
    faults.push_back(fault);
}

// Makes getInstanceProcAddr deny the function, as a runtime without it would. Pointers handed out
// earlier keep working.
void ScriptedRuntime::lack(const std::string& function) {
    std::lock_guard guard(mutex);
    lacking.push_back(function);
}

// Only notes the text and lets the call go on, so one run can collect several violations.
void ScriptedRuntime::violate(const std::string& what) {
    violations.push_back(what);
}

// Notes the broken rule and passes its code back, so that an entry point can record and refuse in
// one return statement.
XrResult ScriptedRuntime::broken(const char* function, const rulebook::Verdict& verdict) {
    violate(std::string(function) + ": " + verdict.why);
    return verdict.code;
}

// Finds the session a handle belongs to, or 0 for instances and unknown handles. If session 2
// holds swapchain 5, both 5 and 2 give 2. Dead records still give their owner.
uint64_t ScriptedRuntime::sessionOf(uint64_t handle) const {
    const auto found = objects.find(handle);
    if (found == objects.end()) {
        return 0;
    }
    if (found->second.kind == ObjectKind::session) {
        return handle;
    }
    const bool child =
        found->second.kind == ObjectKind::space || found->second.kind == ObjectKind::swapchain;
    return child ? found->second.parent : 0;
}

// Tells whether a frame shows a quad whose swapchain the application does not own, which is how a
// fault can single out frames with the layer's panels. A null frame, null layer list or null layer
// simply carries none.
bool ScriptedRuntime::frameCarriesPanels(const XrFrameEndInfo* frame) const {
    for (uint32_t i = 0; frame != nullptr && frame->layers != nullptr && i < frame->layerCount;
         ++i) {
        const XrCompositionLayerBaseHeader* layer = frame->layers[i];
        if (layer == nullptr || layer->type != XR_TYPE_COMPOSITION_LAYER_QUAD) {
            continue;
        }
        const auto found = objects.find(
            id(reinterpret_cast<const XrCompositionLayerQuad*>(layer)->subImage.swapchain));
        // A swapchain handle without a record counts as no panel, so a stale or foreign handle
        // does not trigger the fault.
        if (found != objects.end() && !found->second.ownedByApp) {
            return true;
        }
    }
    return false;
}

// Opens a call: logs it, then decides whether a fault answers in its place. True means the caller
// should answer with faultCode; false means it should do its work and finish with done, which may
// hold a scripted success code. Most callers return at once on true, but endFrame and the destroy,
// wait and release calls still check their arguments first.
bool ScriptedRuntime::begin(const char* function, uint64_t handle, XrResult& faultCode,
                            const XrFrameEndInfo* frame) {
    // A call refused after begin never reaches done, so a success code left over from it must be
    // dropped here or it would show up in the next call.
    pendingSuccess = XR_SUCCESS;
    // The text has the form xrEndFrame(#12), and callsOn and callsNamed search for exactly that
    // form. Faults apply whether or not calls are recorded.
    if (recording) {
        const std::string call = std::string(function) + "(#" + std::to_string(handle) + ")";
        calls.push_back(call);
        if (onCall) {
            onCall(call);
        }
    }
    // A lost session answers everything but the destruction of what it holds with its loss.
    if (const uint64_t owner = sessionOf(handle);
        owner != 0 && objects[owner].lost && std::strncmp(function, "xrDestroy", 9) != 0) {
        faultCode = XR_ERROR_SESSION_LOST;
        return true;
    }
    // The first fault that fires ends the search, so faults queued behind it do not see this call
    // and do not count down their skip for it.
    for (Fault& fault : faults) {
        // An empty function name makes the fault match calls of every name.
        if (!fault.function.empty() && fault.function != function) {
            continue;
        }
        // These filters stand before the skip count, so skip counts only calls that the fault
        // could have hit.
        if ((fault.framesWithPanels && !frameCarriesPanels(frame)) ||
            (fault.handle != 0 && fault.handle != handle)) {
            continue;
        }
        if (fault.skip > 0) {
            fault.skip--;
            continue;
        }
        // A fault whose times has run out stays in the list but does nothing, and the search moves
        // on to the next one.
        if (fault.times > 0) {
            fault.times--;
            faultsInjected++;
            // The call claims success while its work is left undone and its outputs keep whatever
            // the caller had in them.
            if (fault.unwritten) {
                faultCode = XR_SUCCESS;
                return true;
            }
            // Marks the owning session as lost, so later calls on it or its children get the loss
            // from the check above without using up a fault.
            if (fault.lasting && fault.code == XR_ERROR_SESSION_LOST && sessionOf(handle) != 0) {
                objects[sessionOf(handle)].lost = true;
            }
            // Matches the acquire, wait, release and enumerate-images calls, but not
            // xrCreateSwapchain or xrEnumerateSwapchainFormats, whose handle is a session.
            const bool imageCall = std::strstr(function, "SwapchainImage") != nullptr;
            // The handle is looked up with count first because operator[] would add an empty
            // record for an unknown one.
            if (fault.lasting && fault.code == XR_ERROR_HANDLE_INVALID && imageCall &&
                objects.count(handle) != 0) {
                ObjectRecord& gone = objects[handle];
                // From here on live rejects the swapchain, and refused makes it say that the
                // runtime disowned it rather than that somebody destroyed it.
                gone.alive = false;
                gone.refused = true;
                destroyTextures(gone.swapchain);
            }
            // A success code other than a wait's time-out means the call did its work and
            // says so with that code.
            const bool undone =
                XR_FAILED(fault.code) || (fault.code == XR_TIMEOUT_EXPIRED &&
                                          std::strcmp(function, "xrWaitSwapchainImage") == 0);
            if (!undone) {
                // Kept for done, which returns it once the call has really done its work.
                pendingSuccess = fault.code;
                return false;
            }
            faultCode = fault.code;
            return true;
        }
    }
    return false;
}

// Ends a call that succeeded. The result is XR_SUCCESS unless begin stored another success code,
// which is used up here.
XrResult ScriptedRuntime::done() {
    const XrResult result = pendingSuccess;
    pendingSuccess = XR_SUCCESS;
    return result;
}

// Handles come from one counter across all kinds and are not handed out again, so a stale handle
// cannot come to mean a newer object. The parent is 0 for an instance and the owning object's
// handle otherwise.
uint64_t ScriptedRuntime::create(ObjectKind kind, uint64_t parent, bool ownedByApp) {
    const uint64_t handle = nextHandle++;
    ObjectRecord& record = objects[handle];
    record.kind = kind;
    record.parent = parent;
    record.ownedByApp = ownedByApp;
    return handle;
}

// Finds the record of a usable object, or notes a violation and returns null. Records stay in the
// map after destruction, which is how a handle that was never created, one the runtime disowned
// and one destroyed twice get different messages.
ObjectRecord* ScriptedRuntime::live(uint64_t handle, ObjectKind kind, const char* function) {
    auto found = objects.find(handle);
    if (found == objects.end() || found->second.kind != kind) {
        violate(std::string(function) + ": #" + std::to_string(handle) + " is no " +
                kindName(kind) + " this runtime created");
        return nullptr;
    }
    // Has to come before the alive test: a disowned swapchain is also not alive and would
    // otherwise be reported as destroyed already.
    if (found->second.refused) {
        violate(std::string(function) + ": " + kindName(kind) + " #" + std::to_string(handle) +
                ", which the runtime called invalid");
        return nullptr;
    }
    if (!found->second.alive) {
        violate(std::string(function) + ": " + kindName(kind) + " #" + std::to_string(handle) +
                " was destroyed already");
        return nullptr;
    }
    return &found->second;
}

// Frees the images of either graphics API. Without a free callback the pointers are just dropped.
void ScriptedRuntime::destroyTextures(SwapchainRecord& swapchain) {
    if (freeTexture) {
        for (ID3D11Texture2D* texture : swapchain.textures) {
            if (texture != nullptr) {
                freeTexture(texture);
            }
        }
    }
    // An emptied list makes a repeated call do nothing, as when the destructor runs after
    // endProcess or after the swapchain's own destruction.
    swapchain.textures.clear();
    if (freeImage12) {
        for (ID3D12Resource* resource : swapchain.resources) {
            freeImage12(resource);
        }
    }
    swapchain.resources.clear();
}

// With includeApp false only objects outside the application's ownership count, which is what a
// test for leaks in the layer wants.
int ScriptedRuntime::aliveCount(ObjectKind kind, bool includeApp) const {
    std::lock_guard guard(mutex);
    return int(std::count_if(objects.begin(), objects.end(), [&](const auto& entry) {
        return entry.second.kind == kind && entry.second.alive &&
               (includeApp || !entry.second.ownedByApp);
    }));
}

bool ScriptedRuntime::isAlive(uint64_t handle) const {
    std::lock_guard guard(mutex);
    auto found = objects.find(handle);
    return found != objects.end() && found->second.alive;
}

// Dead objects are found too, so a test can look at a record after destruction. The pointer leads
// to the runtime's own record, not to a snapshot.
const ObjectRecord* ScriptedRuntime::object(uint64_t handle) const {
    std::lock_guard guard(mutex);
    auto found = objects.find(handle);
    return found == objects.end() ? nullptr : &found->second;
}

std::vector<ID3D11Texture2D*> ScriptedRuntime::texturesOf(XrSwapchain swapchain) const {
    const ObjectRecord* record = object(id(swapchain));
    return record != nullptr ? record->swapchain.textures : std::vector<ID3D11Texture2D*>{};
}

std::vector<ID3D12Resource*> ScriptedRuntime::resourcesOf(XrSwapchain swapchain) const {
    const ObjectRecord* record = object(id(swapchain));
    return record != nullptr ? record->swapchain.resources : std::vector<ID3D12Resource*>{};
}

// Returns the logged calls made on any of the given handle numbers, in call order. The log holds
// only the handle passed to begin, so xrLocateSpace appears under its space and not under its
// base.
std::vector<std::string> ScriptedRuntime::callsOn(const std::vector<std::string>& handles) const {
    std::lock_guard guard(mutex);
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        if (std::any_of(handles.begin(), handles.end(), [&](const std::string& handle) {
                // The closing parenthesis makes the match exact: asking for 1 looks for "#1)",
                // which "#12)" does not contain.
                return call.find("#" + handle + ")") != std::string::npos;
            })) {
            found.push_back(call);
        }
    }
    return found;
}

std::vector<std::string> ScriptedRuntime::callsNamed(const std::string& function) const {
    std::lock_guard guard(mutex);
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        // The parenthesis is part of the comparison so that a name does not match longer ones: for
        // xrEndFrame the first 11 characters must be "xrEndFrame(".
        if (call.compare(0, function.size() + 1, function + "(") == 0) {
            found.push_back(call);
        }
    }
    return found;
}

// Ends every object at once, as the end of a process does. Unlike endSession it notes no violation
// for what the layer still held.
void ScriptedRuntime::endProcess() {
    std::lock_guard guard(mutex);
    for (auto& [handle, object] : objects) {
        object.alive = false;
        if (object.kind == ObjectKind::swapchain) {
            destroyTextures(object.swapchain);
        }
    }
}

// Creates a swapchain as the application's own, straight in the records: no call is logged, no
// fault is used up and no rule is checked.
XrSwapchain ScriptedRuntime::createAppSwapchain(XrSession session, uint32_t width, uint32_t height,
                                                XrSwapchainUsageFlags usage) {
    std::lock_guard guard(mutex);
    const uint64_t handle = create(ObjectKind::swapchain, id(session), true);
    SwapchainRecord& swapchain = objects[handle].swapchain;
    swapchain.info = {XR_TYPE_SWAPCHAIN_CREATE_INFO};
    swapchain.info.width = width;
    swapchain.info.height = height;
    swapchain.info.arraySize = 1;
    swapchain.info.usageFlags = usage;
    swapchain.images.count = 1;
    // Image 0 counts as released already, so a frame may show this swapchain without an acquire,
    // wait and release first.
    swapchain.images.lastReleased = 0;
    if (makeTexture) {
        swapchain.textures.push_back(makeTexture(width, height));
    }
    return asHandle<XrSwapchain>(handle);
}

// The application's counterpart to createReferenceSpace, which likewise bypasses the log, the
// faults and the rules.
XrSpace ScriptedRuntime::createAppSpace(XrSession session) {
    std::lock_guard guard(mutex);
    const uint64_t handle = create(ObjectKind::space, id(session), true);
    objects[handle].spaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    return asHandle<XrSpace>(handle);
}

XrReferenceSpaceType ScriptedRuntime::spaceType(XrSpace space) const {
    std::lock_guard guard(mutex);
    auto found = objects.find(id(space));
    // The enum's maximum stands for a handle without a record, as it is no real space type.
    return found != objects.end() ? found->second.spaceType : XR_REFERENCE_SPACE_TYPE_MAX_ENUM;
}

// ---- entry points -------------------------------------------------------------------------

XrResult ScriptedRuntime::getInstanceProcAddr(XrInstance instance, const char* name,
                                              PFN_xrVoidFunction* function) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    const std::string wanted = name != nullptr ? name : "";
    // Noted before any check, so lookups that fail are listed too, and a null name is told apart
    // from an empty one.
    if (rt.recording) {
        rt.lookups.push_back(name != nullptr ? wanted : "(null)");
    }
    (void)instance;
    if (function == nullptr) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    *function = nullptr;
    // This function does not go through begin, so lack is the way to make a lookup fail; queued
    // faults do not reach it.
    if (std::find(rt.lacking.begin(), rt.lacking.end(), wanted) != rt.lacking.end()) {
        return XR_ERROR_FUNCTION_UNSUPPORTED;
    }
// Compares the wanted name with the spelled-out function name and hands out the static member for
// it. A name without an entry falls through to XR_ERROR_FUNCTION_UNSUPPORTED, with the output
// already null.
#define TW_ENTRY(name, member)                                                                     \
    if (wanted == #name) {                                                                         \
        *function = reinterpret_cast<PFN_xrVoidFunction>(&member);                                 \
        return XR_SUCCESS;                                                                         \
    }
    TW_ENTRY(xrGetInstanceProcAddr, getInstanceProcAddr)
    TW_ENTRY(xrDestroyInstance, destroyInstance)
    TW_ENTRY(xrGetSystemProperties, getSystemProperties)
    TW_ENTRY(xrCreateSession, createSession)
    TW_ENTRY(xrDestroySession, destroySession)
    TW_ENTRY(xrWaitFrame, waitFrame)
    TW_ENTRY(xrBeginFrame, beginFrame)
    TW_ENTRY(xrEndFrame, endFrame)
    TW_ENTRY(xrCreateReferenceSpace, createReferenceSpace)
    TW_ENTRY(xrDestroySpace, destroySpace)
    TW_ENTRY(xrLocateSpace, locateSpace)
    TW_ENTRY(xrEnumerateSwapchainFormats, enumerateSwapchainFormats)
    TW_ENTRY(xrCreateSwapchain, createSwapchain)
    TW_ENTRY(xrDestroySwapchain, destroySwapchain)
    TW_ENTRY(xrEnumerateSwapchainImages, enumerateSwapchainImages)
    TW_ENTRY(xrAcquireSwapchainImage, acquireSwapchainImage)
    TW_ENTRY(xrWaitSwapchainImage, waitSwapchainImage)
    TW_ENTRY(xrReleaseSwapchainImage, releaseSwapchainImage)
#undef TW_ENTRY
    return XR_ERROR_FUNCTION_UNSUPPORTED;
}

XrResult ScriptedRuntime::createApiLayerInstance(const XrInstanceCreateInfo* info,
                                                 const XrApiLayerCreateInfo* layerInfo,
                                                 XrInstance* instance) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    // Stored before begin, so a call that a fault refuses leaves its trace as well. The copy keeps
    // the fields readable after the caller's struct is gone; pointers inside it still lead to the
    // caller's memory.
    rt.lastLayerCreateInfo = layerInfo;
    if (layerInfo != nullptr) {
        rt.lastLayerCreateInfoCopy = *layerInfo;
    }
    // No instance exists yet, so the call is logged with handle 0, and no session can be lost for
    // it.
    if (rt.begin("xrCreateApiLayerInstance", 0, code)) {
        return code;
    }
    if (info == nullptr || instance == nullptr) {
        rt.violate("xrCreateApiLayerInstance without create info or instance");
        return XR_ERROR_VALIDATION_FAILURE;
    }
    *instance = asHandle<XrInstance>(rt.create(ObjectKind::instance, 0, true));
    return rt.done();
}

XrResult ScriptedRuntime::destroyInstance(XrInstance instance) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (rt.begin("xrDestroyInstance", id(instance), code)) {
        return code;
    }
    ObjectRecord* record = rt.live(id(instance), ObjectKind::instance, "xrDestroyInstance");
    if (record == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    // The instance takes its sessions with it, and they what they hold. The application may
    // leave them to it; the layer gives back its own first.
    for (auto& [sessionHandle, session] : rt.objects) {
        if (session.kind == ObjectKind::session && session.parent == id(instance) &&
            session.alive) {
            // endSession changes records but adds or removes none, so calling it inside this loop
            // over the same map does not disturb the iteration.
            rt.endSession(sessionHandle, "xrDestroyInstance");
        }
    }
    record->alive = false;
    return rt.done();
}

XrResult ScriptedRuntime::getSystemProperties(XrInstance instance, XrSystemId,
                                              XrSystemProperties* properties) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (rt.begin("xrGetSystemProperties", id(instance), code)) {
        return code;
    }
    if (rt.live(id(instance), ObjectKind::instance, "xrGetSystemProperties") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (const rulebook::Verdict verdict =
            rulebook::structure(properties, XR_TYPE_SYSTEM_PROPERTIES, "XrSystemProperties");
        verdict.refused()) {
        return rt.broken("xrGetSystemProperties", verdict);
    }
    // A test can state one limit here and enforce another, since endFrame goes by maxLayerCount
    // alone. With 16 stated and a maxLayerCount of 8, the layer learns of the real limit only from
    // a refused frame.
    properties->graphicsProperties.maxLayerCount =
        rt.statedMaxLayerCount.value_or(rt.maxLayerCount);
    return rt.done();
}

XrResult ScriptedRuntime::createSession(XrInstance instance, const XrSessionCreateInfo* info,
                                        XrSession* session) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (rt.begin("xrCreateSession", id(instance), code)) {
        return code;
    }
    if (rt.live(id(instance), ObjectKind::instance, "xrCreateSession") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (info == nullptr || session == nullptr) {
        rt.violate("xrCreateSession without create info or session");
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // The session counts as the application's, because the layer merely passes its creation on.
    // Its end is therefore no leak of the layer.
    const uint64_t handle = rt.create(ObjectKind::session, id(instance), true);
    // Walks the chain for a D3D12 binding wherever it stands. The mark decides later which kind of
    // images the session's swapchains get.
    for (auto* item = static_cast<const XrBaseInStructure*>(info->next); item != nullptr;
         item = item->next) {
        rt.objects[handle].d3d12 |= item->type == XR_TYPE_GRAPHICS_BINDING_D3D12_KHR;
    }
    *session = asHandle<XrSession>(handle);
    return rt.done();
}

XrResult ScriptedRuntime::destroySession(XrSession session) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (rt.begin("xrDestroySession", id(session), code)) {
        return code;
    }
    if (rt.live(id(session), ObjectKind::session, "xrDestroySession") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    rt.endSession(id(session), "xrDestroySession");
    return rt.done();
}

// Ends a session with all its children. It notes a violation for each living child that is not the
// application's, since the layer must give those back first, while the application's children go
// silently.
void ScriptedRuntime::endSession(uint64_t session, const char* function) {
    for (auto& [handle, child] : objects) {
        // Judged before the child is marked dead below; the other way round no leak would ever be
        // seen.
        if (child.alive && child.parent == session && !child.ownedByApp) {
            violate(std::string(function) + " while the layer's " + kindName(child.kind) + " #" +
                    std::to_string(handle) + " is alive");
        }
        if (child.parent == session && child.alive) {
            child.alive = false;
            if (child.kind == ObjectKind::swapchain) {
                destroyTextures(child.swapchain);
            }
        }
    }
    objects[session].alive = false;
}

XrResult ScriptedRuntime::waitFrame(XrSession session, const XrFrameWaitInfo* info,
                                    XrFrameState* state) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    // A new wait opens a new frame, so an earlier refusal no longer counts against the next
    // xrEndFrame. This happens even if the wait itself fails.
    rt.frameRefused = false;
    if (rt.begin("xrWaitFrame", id(session), code)) {
        // Each way out also stores its result, so a test can compare what the layer returned with
        // what the runtime said.
        return rt.lastWaitFrameResult = code;
    }
    if (rt.live(id(session), ObjectKind::session, "xrWaitFrame") == nullptr) {
        return rt.lastWaitFrameResult = XR_ERROR_HANDLE_INVALID;
    }
    rulebook::Verdict verdict = rulebook::structure(state, XR_TYPE_FRAME_STATE, "XrFrameState");
    if (info != nullptr && !verdict.refused()) { // the wait info is optional
        verdict = rulebook::structure(info, XR_TYPE_FRAME_WAIT_INFO, "XrFrameWaitInfo");
    }
    if (verdict.refused()) {
        return rt.lastWaitFrameResult = rt.broken("xrWaitFrame", verdict);
    }
    // With a next time of 1000 and a period of 10, the first wait predicts 1000 and the second
    // 1010. A refused wait does not move the clock.
    state->predictedDisplayTime = rt.nextDisplayTime;
    state->predictedDisplayPeriod = rt.framePeriod;
    state->shouldRender = XR_TRUE;
    rt.nextDisplayTime += rt.framePeriod;
    return rt.lastWaitFrameResult = rt.done();
}

// Checks the session handle alone; neither the begin info nor the order against xrWaitFrame is
// looked at.
XrResult ScriptedRuntime::beginFrame(XrSession session, const XrFrameBeginInfo*) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (rt.begin("xrBeginFrame", id(session), code)) {
        return code;
    }
    return rt.live(id(session), ObjectKind::session, "xrBeginFrame") ? XR_SUCCESS
                                                                     : XR_ERROR_HANDLE_INVALID;
}

// Judges a frame, keeps a copy of it with its result and answers. Unlike most entry points it goes
// on after a fault, so that refused frames are recorded too.
XrResult ScriptedRuntime::endFrame(XrSession session, const XrFrameEndInfo* info) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    // The frame goes along so that faults meant for frames with panels can look into it.
    const bool faulted = rt.begin("xrEndFrame", id(session), code, info);
    if (rt.live(id(session), ObjectKind::session, "xrEndFrame") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    // Ended already, by a runtime that ends the frames it refuses.
    const bool endedAlready = rt.endsRefusedFrames && rt.frameRefused;
    // Both must be set before rulebook::frameEnd runs, because the lambdas from the constructor
    // compare each object's parent with frameSession.
    rt.frameSession = id(session);
    rt.frameWorld.maxLayerCount = rt.maxLayerCount;
    const rulebook::Verdict verdict = rulebook::frameEnd(info, rt.frameWorld);
    // Has to return here, since everything below reads through info.
    if (info == nullptr) {
        return rt.broken("xrEndFrame", verdict);
    }
    SubmittedFrame frame;
    // Serves to identify the caller's struct. The pointers in the copied info also stay the
    // caller's, which is why the layers are copied one by one below.
    frame.address = info;
    frame.info = *info;
    // Runs for refused frames too, so it guards against a null list and null entries itself.
    for (uint32_t i = 0; rt.recording && i < info->layerCount && info->layers != nullptr; ++i) {
        const XrCompositionLayerBaseHeader* layer = info->layers[i];
        if (layer == nullptr) {
            continue;
        }
        SubmittedLayer copy;
        copy.address = layer;
        copy.type = layer->type;
        if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            copy.quad = *reinterpret_cast<const XrCompositionLayerQuad*>(layer);
        } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            copy.projection = *reinterpret_cast<const XrCompositionLayerProjection*>(layer);
            // projection.views still points at the caller's array; only this copy of the views
            // outlives the call.
            copy.views.assign(copy.projection.views,
                              copy.projection.views + copy.projection.viewCount);
        }
        frame.layers.push_back(copy);
    }
    // Counts layers the runtime adds on its own. With a limit of 16 and 2 of its own, 14 layers
    // fit, as 16 is not above 16, but 15 make 17 and are refused. No violation is noted, since the
    // layer could not have known.
    const bool overOwnLimit =
        info->layerCount + rt.ownLayersCounted > rt.maxLayerCount && !verdict.refused();
    // The order is the rule: a frame that is already ended outranks a fault, and a fault outranks
    // the rulebook. Only the chosen arm is evaluated, so broken notes its violation just when its
    // code is really the answer.
    const XrResult result = endedAlready        ? XR_ERROR_CALL_ORDER_INVALID
                            : faulted           ? code
                            : verdict.refused() ? rt.broken("xrEndFrame", verdict)
                            : overOwnLimit      ? XR_ERROR_LAYER_LIMIT_EXCEEDED
                                                : rt.done();
    // Stays set until the next xrWaitFrame. If endsRefusedFrames is on, a second try at the same
    // frame then gets XR_ERROR_CALL_ORDER_INVALID, even without the layers that caused the
    // refusal.
    rt.frameRefused = rt.frameRefused || XR_FAILED(result);
    frame.result = result;
    if (rt.recording) {
        rt.frames.push_back(std::move(frame));
    }
    return result;
}

XrResult ScriptedRuntime::createReferenceSpace(XrSession session,
                                               const XrReferenceSpaceCreateInfo* info,
                                               XrSpace* space) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    // Logged before any check, so refused creations are listed as well.
    if (info != nullptr) {
        rt.spaceCreates.push_back(*info);
    }
    if (rt.begin("xrCreateReferenceSpace", id(session), code)) {
        // A failing call still writes its output, so a layer that uses the handle without looking
        // at the result is caught using a handle it was never given. A fault that answers with
        // success leaves the output alone.
        if (XR_FAILED(code) && space != nullptr) {
            *space = asHandle<XrSpace>(rt.refusedHandle());
        }
        return code;
    }
    if (rt.live(id(session), ObjectKind::session, "xrCreateReferenceSpace") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (const rulebook::Verdict verdict = rulebook::referenceSpaceCreation(
            info, {XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL,
                   XR_REFERENCE_SPACE_TYPE_STAGE});
        verdict.refused()) {
        return rt.broken("xrCreateReferenceSpace", verdict);
    }
    if (space == nullptr) {
        return rt.broken("xrCreateReferenceSpace",
                         rulebook::refuse(XR_ERROR_VALIDATION_FAILURE, "no space output"));
    }
    const uint64_t handle = rt.create(ObjectKind::space, id(session));
    rt.objects[handle].spaceType = info->referenceSpaceType;
    *space = asHandle<XrSpace>(handle);
    return rt.done();
}

XrResult ScriptedRuntime::destroySpace(XrSpace space) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    // A refused destroy or release reports its code, but the object is gone all the same:
    // the layer cannot retry, and the walk of failures should not count it as a leak.
    const bool faulted = rt.begin("xrDestroySpace", id(space), code);
    ObjectRecord* record = rt.live(id(space), ObjectKind::space, "xrDestroySpace");
    if (record == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    record->alive = false;
    return faulted ? code : rt.done();
}

// Gives the scripted pose and flags whatever the spaces and the time are; these are checked but do
// not enter the result.
XrResult ScriptedRuntime::locateSpace(XrSpace space, XrSpace base, XrTime time,
                                      XrSpaceLocation* location) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (rt.begin("xrLocateSpace", id(space), code)) {
        return code;
    }
    // The base is checked only if the space itself is live, and its message carries "base" to tell
    // the two apart.
    if (rt.live(id(space), ObjectKind::space, "xrLocateSpace") == nullptr ||
        rt.live(id(base), ObjectKind::space, "xrLocateSpace base") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (const rulebook::Verdict verdict = rulebook::spaceLocation(time, location);
        verdict.refused()) {
        return rt.broken("xrLocateSpace", verdict);
    }
    location->locationFlags = rt.headFlags;
    location->pose = rt.headPose;
    return rt.done();
}

// Logs the request, checks it and builds a record with one image entry per swapchain image, of the
// session's graphics API.
XrResult ScriptedRuntime::createSwapchain(XrSession session, const XrSwapchainCreateInfo* info,
                                          XrSwapchain* swapchain) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (info != nullptr) {
        rt.swapchainCreates.push_back(*info);
    }
    if (rt.begin("xrCreateSwapchain", id(session), code)) {
        // As with a refused space, only a failure writes a handle here.
        if (XR_FAILED(code) && swapchain != nullptr) {
            *swapchain = asHandle<XrSwapchain>(rt.refusedHandle());
        }
        return code;
    }
    if (rt.live(id(session), ObjectKind::session, "xrCreateSwapchain") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    rulebook::SwapchainLimits limits;
    limits.formats = rt.swapchainFormats;
    if (const rulebook::Verdict verdict = rulebook::swapchainCreation(info, limits);
        verdict.refused()) {
        return rt.broken("xrCreateSwapchain", verdict);
    }
    if (swapchain == nullptr) {
        return rt.broken("xrCreateSwapchain",
                         rulebook::refuse(XR_ERROR_VALIDATION_FAILURE, "no swapchain output"));
    }
    const uint64_t handle = rt.create(ObjectKind::swapchain, id(session));
    rt.objects[handle].d3d12 = rt.objects[id(session)].d3d12;
    SwapchainRecord& record = rt.objects[handle].swapchain;
    record.info = *info;
    // The caller's chain need not outlive the call, so the stored copy must not point to it.
    record.info.next = nullptr;
    record.images = rulebook::imagesFor(*info, rt.imageCount);
    // Exactly one of the two loops runs, depending on the session's API. Without a factory
    // callback the entries are null, yet the list still has as many entries as the swapchain has
    // images, so enumeration reports the right count.
    for (uint32_t i = 0; i < record.images.count && rt.objects[handle].d3d12; ++i) {
        record.resources.push_back(
            rt.makeImage12 ? rt.makeImage12(info->width, info->height, info->format) : nullptr);
    }
    for (uint32_t i = 0; i < record.images.count && !rt.objects[handle].d3d12; ++i) {
        record.textures.push_back(rt.makeTexture ? rt.makeTexture(info->width, info->height)
                                                 : nullptr);
    }
    *swapchain = asHandle<XrSwapchain>(handle);
    return rt.done();
}

// Follows OpenXR's two-call pattern. With three formats, capacity 0 yields the count 3, capacity 2
// yields an error with the count still written and the array untouched, and capacity 3 or more
// copies all three.
XrResult ScriptedRuntime::enumerateSwapchainFormats(XrSession session, uint32_t capacity,
                                                    uint32_t* count, int64_t* formats) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (rt.begin("xrEnumerateSwapchainFormats", id(session), code)) {
        return code;
    }
    if (rt.live(id(session), ObjectKind::session, "xrEnumerateSwapchainFormats") == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (count == nullptr || (capacity > 0 && formats == nullptr)) {
        rt.violate("xrEnumerateSwapchainFormats without a count or an array");
        return XR_ERROR_VALIDATION_FAILURE;
    }
    *count = uint32_t(rt.swapchainFormats.size());
    if (capacity == 0) {
        return rt.done();
    }
    if (capacity < rt.swapchainFormats.size()) {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    std::copy(rt.swapchainFormats.begin(), rt.swapchainFormats.end(), formats);
    return rt.done();
}

XrResult ScriptedRuntime::destroySwapchain(XrSwapchain swapchain) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    // Carries on after a fault, as destroySpace does: the swapchain goes and its images are freed
    // even when the answer is an error.
    const bool faulted = rt.begin("xrDestroySwapchain", id(swapchain), code);
    ObjectRecord* record = rt.live(id(swapchain), ObjectKind::swapchain, "xrDestroySwapchain");
    if (record == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    record->alive = false;
    rt.destroyTextures(record->swapchain);
    return faulted ? code : rt.done();
}

// Uses the same two-call pattern, on the list that belongs to the swapchain's API.
XrResult ScriptedRuntime::enumerateSwapchainImages(XrSwapchain swapchain, uint32_t capacity,
                                                   uint32_t* count,
                                                   XrSwapchainImageBaseHeader* images) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (rt.begin("xrEnumerateSwapchainImages", id(swapchain), code)) {
        return code;
    }
    ObjectRecord* record =
        rt.live(id(swapchain), ObjectKind::swapchain, "xrEnumerateSwapchainImages");
    if (record == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (count == nullptr) {
        rt.violate("xrEnumerateSwapchainImages without a count");
        return XR_ERROR_VALIDATION_FAILURE;
    }
    const auto& textures = record->swapchain.textures;
    const auto& resources = record->swapchain.resources;
    *count = uint32_t(record->d3d12 ? resources.size() : textures.size());
    if (capacity == 0) {
        return rt.done();
    }
    if (capacity < *count) {
        return XR_ERROR_SIZE_INSUFFICIENT;
    }
    if (record->d3d12) {
        auto* d3d = reinterpret_cast<XrSwapchainImageD3D12KHR*>(images);
        for (size_t i = 0; i < resources.size(); ++i) {
            // The caller must set the type of each element beforehand. It is checked before the
            // element is written, because images of the two APIs share only their leading members.
            if (d3d[i].type != XR_TYPE_SWAPCHAIN_IMAGE_D3D12_KHR) {
                rt.violate("xrEnumerateSwapchainImages: image of another type");
                return XR_ERROR_VALIDATION_FAILURE;
            }
            d3d[i].texture = resources[i];
        }
        return rt.done();
    }
    auto* d3d = reinterpret_cast<XrSwapchainImageD3D11KHR*>(images);
    for (size_t i = 0; i < textures.size(); ++i) {
        if (d3d[i].type != XR_TYPE_SWAPCHAIN_IMAGE_D3D11_KHR) {
            rt.violate("xrEnumerateSwapchainImages: image of another type");
            return XR_ERROR_VALIDATION_FAILURE;
        }
        d3d[i].texture = textures[i];
    }
    return rt.done();
}

// A fault returns before the rulebook sees the image record, so a refused acquire leaves no image
// acquired.
XrResult ScriptedRuntime::acquireSwapchainImage(XrSwapchain swapchain,
                                                const XrSwapchainImageAcquireInfo* info,
                                                uint32_t* index) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    if (rt.begin("xrAcquireSwapchainImage", id(swapchain), code)) {
        return code;
    }
    ObjectRecord* record = rt.live(id(swapchain), ObjectKind::swapchain, "xrAcquireSwapchainImage");
    if (record == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    if (const rulebook::Verdict verdict =
            rulebook::acquireImage(record->swapchain.images, info, index);
        verdict.refused()) {
        return rt.broken("xrAcquireSwapchainImage", verdict);
    }
    return rt.done();
}

XrResult ScriptedRuntime::waitSwapchainImage(XrSwapchain swapchain,
                                             const XrSwapchainImageWaitInfo* info) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    const bool faulted = rt.begin("xrWaitSwapchainImage", id(swapchain), code);
    // begin has just marked the swapchain as disowned. Going on to live would note a violation for
    // the very call that first tells the layer about it.
    if (faulted && rt.objects.count(id(swapchain)) != 0 && rt.objects[id(swapchain)].refused) {
        return code; // called invalid just now
    }
    ObjectRecord* record = rt.live(id(swapchain), ObjectKind::swapchain, "xrWaitSwapchainImage");
    if (record == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    rulebook::SwapchainImages& images = record->swapchain.images;
    // Checked even when a fault is due, so a wait out of order is still noted, and its code then
    // replaces the fault's.
    if (const rulebook::Verdict verdict = rulebook::checkWait(images, info); verdict.refused()) {
        return rt.broken("xrWaitSwapchainImage", verdict);
    }
    // A time-out or an error leaves the image acquired and not waited for.
    rulebook::finishWait(images, faulted ? code : XR_SUCCESS);
    return faulted ? code : rt.done();
}

XrResult ScriptedRuntime::releaseSwapchainImage(XrSwapchain swapchain,
                                                const XrSwapchainImageReleaseInfo* info) {
    ScriptedRuntime& rt = *current;
    std::lock_guard guard(rt.mutex);
    XrResult code = XR_SUCCESS;
    const bool faulted = rt.begin("xrReleaseSwapchainImage", id(swapchain), code);
    if (faulted && rt.objects.count(id(swapchain)) != 0 && rt.objects[id(swapchain)].refused) {
        return code; // called invalid just now
    }
    ObjectRecord* record = rt.live(id(swapchain), ObjectKind::swapchain, "xrReleaseSwapchainImage");
    if (record == nullptr) {
        return XR_ERROR_HANDLE_INVALID;
    }
    // A release the runtime refuses hands nothing back, and the image stays waited for until a
    // release is taken or the swapchain goes; it is judged on a copy.
    rulebook::SwapchainImages refusedCopy;
    // Both arms are lvalues of the same type, the assignment yielding refusedCopy itself, so the
    // reference binds without a temporary. Changes made by releaseImage land in the real record
    // only if no fault is due.
    rulebook::SwapchainImages& images =
        faulted ? (refusedCopy = record->swapchain.images) : record->swapchain.images;
    if (const rulebook::Verdict verdict = rulebook::releaseImage(images, info); verdict.refused()) {
        return rt.broken("xrReleaseSwapchainImage", verdict);
    }
    if (faulted) {
        return code;
    }
    // Asked only for D3D12, and only if the test supplied the callback. The release still
    // succeeds; the early hand-over is merely noted as a violation.
    if (record->d3d12 && rt.imageWorkPending && rt.imageWorkPending()) {
        rt.violate("xrReleaseSwapchainImage before the application's queue has the work that "
                   "writes the image");
    }
    return rt.done();
}
