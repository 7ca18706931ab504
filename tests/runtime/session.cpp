// Sessions with the real state events, the reference spaces and the head the headset tracks.
#include <cmath>

#include "runtime/functions.h"
#include "runtime/headset.h"

namespace headset {

namespace {

const std::vector<XrReferenceSpaceType> referenceSpaces = {
    XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_STAGE};

const XrGraphicsBindingD3D11KHR* findBinding(const XrSessionCreateInfo* info) {
    for (auto* item = static_cast<const XrBaseInStructure*>(info->next); item != nullptr;
         item = item->next) {
        if (item->type == XR_TYPE_GRAPHICS_BINDING_D3D11_KHR) {
            return reinterpret_cast<const XrGraphicsBindingD3D11KHR*>(item);
        }
    }
    return nullptr;
}

} // namespace

XrResult XRAPI_CALL xrCreateSession(XrInstance instance, const XrSessionCreateInfo* info,
                                    XrSession* session) {
    return entry("xrCreateSession", [&] {
        Instance* owner = findInstance(instance);
        if (owner == nullptr) {
            return refuse("xrCreateSession", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        if (info == nullptr || info->systemId != 1) {
            return refuse("xrCreateSession", XR_ERROR_SYSTEM_INVALID, "unknown system");
        }
        if (!owner->graphicsRequirementsQueried) {
            return refuse("xrCreateSession", XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING,
                          "xrGetD3D11GraphicsRequirementsKHR was not called");
        }
        const XrGraphicsBindingD3D11KHR* binding = findBinding(info);
        const XrGraphicsBindingD3D12KHR* binding12 = findD3D12Binding(info);
        if (binding == nullptr && binding12 != nullptr) {
            if (binding12->device == nullptr || binding12->queue == nullptr) {
                return refuse("xrCreateSession", XR_ERROR_GRAPHICS_DEVICE_INVALID,
                              "no D3D12 device or queue in the chain");
            }
        } else if (binding == nullptr || binding->device == nullptr) {
            return refuse("xrCreateSession", XR_ERROR_GRAPHICS_DEVICE_INVALID,
                          "no D3D11 device in the chain");
        }
        if (owner->session != 0) {
            return refuse("xrCreateSession", XR_ERROR_LIMIT_REACHED, "one session at a time");
        }
        const uint64_t id = newHandle();
        Session& created = headset.sessions[id];
        created.instance = toId(instance);
        if (binding != nullptr) {
            created.device = binding->device;
            created.device->GetImmediateContext(&created.context);
        } else {
            created.device12 = binding12->device;
            created.queue12 = binding12->queue;
        }
        owner->session = id;
        *session = toHandle<XrSession>(id);
        headset.record.line("session " + std::to_string(id) + " created");
        queueState(created, id, XR_SESSION_STATE_IDLE);
        queueState(created, id, XR_SESSION_STATE_READY);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrDestroySession(XrSession session) {
    return entry("xrDestroySession", [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrDestroySession", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        const uint64_t id = toId(session);
        composeLastFrame(*found, id);
        // Destroying a session destroys what it still owns; whoever left it alive leaked it.
        int spaces = 0, swapchains = 0;
        for (auto it = headset.spaces.begin(); it != headset.spaces.end();) {
            spaces += it->second.session == id ? 1 : 0;
            it = it->second.session == id ? headset.spaces.erase(it) : std::next(it);
        }
        for (auto it = headset.swapchains.begin(); it != headset.swapchains.end();) {
            if (it->second.session == id) {
                ++swapchains;
                releaseImages(it->second.images);
                it = headset.swapchains.erase(it);
            } else {
                ++it;
            }
        }
        if (found->context != nullptr) {
            found->context->Release();
        }
        headset.record.line("session " + std::to_string(id) +
                            " destroyed frames=" + std::to_string(found->framesEnded) +
                            " live-spaces=" + std::to_string(spaces) +
                            " live-swapchains=" + std::to_string(swapchains));
        if (Instance* owner = findInstance(toHandle<XrInstance>(found->instance))) {
            owner->session = 0;
            // Events of the session are no use to anyone now.
            std::erase_if(owner->events, [&](const Event& event) { return event.session == id; });
        }
        headset.sessions.erase(id);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrBeginSession(XrSession session, const XrSessionBeginInfo* info) {
    return entry("xrBeginSession", [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrBeginSession", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (found->lost) {
            return refuse("xrBeginSession", XR_ERROR_SESSION_LOST, "the session is lost");
        }
        if (found->running) {
            return refuse("xrBeginSession", XR_ERROR_SESSION_RUNNING, "already running");
        }
        if (found->state != XR_SESSION_STATE_READY) {
            return refuse("xrBeginSession", XR_ERROR_SESSION_NOT_READY, "not READY");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(info, XR_TYPE_SESSION_BEGIN_INFO, "XrSessionBeginInfo");
            verdict.refused()) {
            return refuse("xrBeginSession", verdict);
        }
        if (viewCount(info->primaryViewConfigurationType) == 0) {
            return refuse("xrBeginSession", XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED,
                          "view configuration " +
                              std::to_string(int(info->primaryViewConfigurationType)));
        }
        found->viewConfiguration = info->primaryViewConfigurationType;
        found->running = true;
        found->nextFrameTime = now();
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrEndSession(XrSession session) {
    return entry("xrEndSession", [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrEndSession", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (found->lost) {
            return refuse("xrEndSession", XR_ERROR_SESSION_LOST, "the session is lost");
        }
        if (!found->running) {
            return refuse("xrEndSession", XR_ERROR_SESSION_NOT_RUNNING, "not running");
        }
        if (found->state != XR_SESSION_STATE_STOPPING) {
            return refuse("xrEndSession", XR_ERROR_SESSION_NOT_STOPPING, "not STOPPING");
        }
        found->running = false;
        found->frameBegun = false;
        found->waitedForFrame = false;
        const uint64_t id = toId(session);
        queueState(*found, id, XR_SESSION_STATE_IDLE);
        if (found->exitRequested) {
            queueState(*found, id, XR_SESSION_STATE_EXITING);
        }
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrRequestExitSession(XrSession session) {
    return entry("xrRequestExitSession", [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrRequestExitSession", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (!found->running) {
            return refuse("xrRequestExitSession", XR_ERROR_SESSION_NOT_RUNNING, "not running");
        }
        found->exitRequested = true;
        const uint64_t id = toId(session);
        if (found->state == XR_SESSION_STATE_FOCUSED) {
            queueState(*found, id, XR_SESSION_STATE_VISIBLE);
        }
        if (found->state == XR_SESSION_STATE_VISIBLE) {
            queueState(*found, id, XR_SESSION_STATE_SYNCHRONIZED);
        }
        queueState(*found, id, XR_SESSION_STATE_STOPPING);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrEnumerateReferenceSpaces(XrSession session, uint32_t capacity,
                                               uint32_t* count, XrReferenceSpaceType* types) {
    return entry("xrEnumerateReferenceSpaces", [&]() -> XrResult {
        if (findSession(session) == nullptr) {
            return refuse("xrEnumerateReferenceSpaces", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        return enumerate("xrEnumerateReferenceSpaces", referenceSpaces, capacity, count, types);
    });
}

XrResult XRAPI_CALL xrCreateReferenceSpace(XrSession session,
                                           const XrReferenceSpaceCreateInfo* info, XrSpace* space) {
    return entry("xrCreateReferenceSpace", [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrCreateReferenceSpace", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (found->lost) {
            return refuse("xrCreateReferenceSpace", XR_ERROR_SESSION_LOST, "the session is lost");
        }
        if (const rulebook::Verdict verdict =
                rulebook::referenceSpaceCreation(info, referenceSpaces);
            verdict.refused()) {
            return refuse("xrCreateReferenceSpace", verdict);
        }
        const XrReferenceSpaceType type = info->referenceSpaceType;
        const uint64_t id = newHandle();
        headset.spaces[id] = {toId(session), type, info->poseInReferenceSpace};
        *space = toHandle<XrSpace>(id);
        static const char* const names[] = {"?", "VIEW", "LOCAL", "STAGE"};
        headset.record.line("space " + std::to_string(id) + " created session=" +
                            std::to_string(toId(session)) + " type=" + names[type]);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrDestroySpace(XrSpace space) {
    return entry("xrDestroySpace", [&] {
        if (findSpace(space) == nullptr) {
            return refuse("xrDestroySpace", XR_ERROR_HANDLE_INVALID, "unknown space");
        }
        headset.spaces.erase(toId(space));
        headset.record.line("space " + std::to_string(toId(space)) + " destroyed");
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrLocateSpace(XrSpace space, XrSpace baseSpace, XrTime time,
                                  XrSpaceLocation* location) {
    return entry("xrLocateSpace", [&] {
        const Space* located = findSpace(space);
        const Space* base = findSpace(baseSpace);
        if (located == nullptr || base == nullptr) {
            return refuse("xrLocateSpace", XR_ERROR_HANDLE_INVALID, "unknown space");
        }
        if (located->session != base->session) {
            return refuse("xrLocateSpace", XR_ERROR_VALIDATION_FAILURE, "spaces of two sessions");
        }
        if (const rulebook::Verdict verdict = rulebook::spaceLocation(time, location);
            verdict.refused()) {
            return refuse("xrLocateSpace", verdict);
        }
        if (Session* owner = findSession(toHandle<XrSession>(located->session));
            owner != nullptr && owner->lost) {
            return refuse("xrLocateSpace", XR_ERROR_SESSION_LOST, "the session is lost");
        }
        // A controller's space is located only while its action is active.
        const bool untracked = (located->action != 0 && !actionSpacePose(*located)) ||
                               (base->action != 0 && !actionSpacePose(*base));
        if (untracked) {
            location->pose = {{0, 0, 0, 1}, {0, 0, 0}};
            location->locationFlags = 0;
            return XR_SUCCESS;
        }
        location->pose = compose(inverse(spacePose(*base, time)), spacePose(*located, time));
        location->locationFlags =
            XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
            XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrLocateViews(XrSession session, const XrViewLocateInfo* info,
                                  XrViewState* state, uint32_t capacity, uint32_t* count,
                                  XrView* viewsOut) {
    return entry("xrLocateViews", [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrLocateViews", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (found->lost) {
            return refuse("xrLocateViews", XR_ERROR_SESSION_LOST, "the session is lost");
        }
        const Space* base = findSpace(info->space);
        if (base == nullptr) {
            return refuse("xrLocateViews", XR_ERROR_HANDLE_INVALID, "unknown space");
        }
        if (viewCount(info->viewConfigurationType) == 0) {
            return refuse("xrLocateViews", XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED,
                          "view configuration " + std::to_string(int(info->viewConfigurationType)));
        }
        if (info->viewConfigurationType != found->viewConfiguration) {
            return refuse("xrLocateViews", XR_ERROR_VALIDATION_FAILURE,
                          "not the session's view configuration");
        }
        const uint32_t views = viewCount(info->viewConfigurationType);
        // A negative time it predicted itself is the time it meant, turned round.
        const XrTime displayTime =
            info->displayTime < 0 && info->displayTime == found->negativePrediction
                ? -info->displayTime
                : info->displayTime;
        if (displayTime <= 0) {
            return refuse("xrLocateViews", XR_ERROR_TIME_INVALID, "no display time");
        }
        *count = views;
        if (capacity == 0) {
            return XR_SUCCESS;
        }
        if (capacity < views) {
            return XR_ERROR_SIZE_INSUFFICIENT;
        }
        const XrPosef head = compose(inverse(spacePose(*base, displayTime)), headPose(displayTime));
        // 64 mm between the eyes, 90 degrees across and the height of a 16:9 view.
        const float across = std::atan(1.0f);
        const float up = std::atan(720.0f / 1280.0f);
        for (uint32_t eye = 0; eye < views; ++eye) {
            // One view sits between the eyes.
            const float side = views == 1 ? 0.0f : eye == 0 ? -0.032f : 0.032f;
            viewsOut[eye].pose = compose(head, {{0, 0, 0, 1}, {side, 0, 0}});
            viewsOut[eye].fov = {-across, across, up, -up};
        }
        state->viewStateFlags =
            XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
            XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
        return XR_SUCCESS;
    });
}

} // namespace headset
