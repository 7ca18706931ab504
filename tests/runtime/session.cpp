// Sessions with the real state events, the reference spaces and the head the headset tracks.
#include <algorithm>
#include <cmath>

#include "runtime/functions.h"
#include "runtime/headset.h"

namespace headset {

namespace {

// LOCAL_FLOOR is OpenXR 1.1's: only a session of a 1.1 instance has it.
std::vector<XrReferenceSpaceType> referenceSpaces(const Session& session) {
    // Each session gets these three whatever its instance's version. xrEnumerateReferenceSpaces,
    // xrCreateReferenceSpace and xrGetReferenceSpaceBoundsRect take their answer from this list,
    // so a type added here is at once listed, creatable and accepted for a bounds query.
    std::vector<XrReferenceSpaceType> types = {
        XR_REFERENCE_SPACE_TYPE_VIEW, XR_REFERENCE_SPACE_TYPE_LOCAL, XR_REFERENCE_SPACE_TYPE_STAGE};
    const Instance* owner = findInstance(toHandle<XrInstance>(session.instance));
    // An instance that is no longer found counts as one below 1.1: the session keeps the three
    // basic types and nothing is dereferenced.
    if (owner != nullptr && owner->apiVersion >= XR_API_VERSION_1_1) {
        types.push_back(XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR);
    }
    return types;
}

// The STAGE's rectangle on the floor, in metres: a driver's rig.
constexpr XrExtent2Df stageBounds = {2.0f, 2.0f};

// One space in another at a time, as xrLocateSpace and xrLocateSpaces give it.
XrSpaceLocationData locate(const Space& located, const Space& base, XrTime time) {
    // A controller's space is located only while its action is active.
    const bool untracked = (located.action != 0 && !actionSpacePose(located)) ||
                           (base.action != 0 && !actionSpacePose(base));
    // Flags of 0 tell the caller that neither part of the pose may be used. The pose itself is
    // still a valid identity (quaternion w of 1), so code that reads it regardless gets no
    // zero-length quaternion. velocity() also relies on the 0 to spot a space it can't measure.
    if (untracked) {
        return {0, {{0, 0, 0, 1}, {0, 0, 0}}};
    }
    // Both poses are taken at the same time in one common frame, then the base's is undone. With
    // no rotation, a base at x = 1 and a located space at x = 3 give x = 2. The order of compose
    // matters: swapped, the result would be wrong as soon as either space is turned.
    return {XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT,
            compose(inverse(spacePose(base, time)), spacePose(located, time))};
}

// A space's velocity in another, from its pose a millisecond before: zero for spaces that move
// together, none for a space not tracked.
XrSpaceVelocityData velocity(const Space& located, const Space& base, XrTime time) {
    // XrTime counts nanoseconds, so this is one millisecond; `seconds` below turns it into 0.001.
    constexpr XrTime step = 1'000'000;
    const XrSpaceLocationData now = locate(located, base, time);
    // The earlier time never drops below 1, because OpenXR times must be positive: a time of
    // 3'000'000 is compared with 2'000'000, but a time of 400 with 1.
    const XrSpaceLocationData before = locate(located, base, time > step ? time - step : 1);
    // Without a pose at both times there is no difference to take. Flags of 0 keep the zero
    // vectors from being read as a measured standstill.
    if (now.locationFlags == 0 || before.locationFlags == 0) {
        return {0, {0, 0, 0}, {0, 0, 0}};
    }
    const float seconds = float(step) * 1e-9f;
    const XrVector3f& p = now.pose.position;
    const XrVector3f& q = before.pose.position;
    // The difference is of poses already relative to the base, so a moving base shows up as motion
    // of the located space. From x = 0.500 to x = 0.501 in a step is 0.001 / 0.001 = 1 metre per
    // second.
    const XrVector3f linear{(p.x - q.x) / seconds, (p.y - q.y) / seconds, (p.z - q.z) / seconds};
    // The turn from before to now, as an axis times its angle.
    const XrQuaternionf turn =
        compose({now.pose.orientation, {0, 0, 0}}, inverse({before.pose.orientation, {0, 0, 0}}))
            .orientation;
    // A quaternion and its negation are the same rotation. When w is negative the sign flips the
    // angle's cosine here and the axis through perAxis, so the shorter way round is measured and
    // not nearly a full turn.
    const float sign = turn.w < 0 ? -1.0f : 1.0f;
    // The length of the vector part is the sine of half the turn's angle, which is why the angle
    // below is twice the atan2.
    const float sine = std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z);
    // Dividing by the sine makes the vector part a unit axis, and a turn too small to have an axis
    // gives 0 instead of a division by zero. A turn of 0.002 radians about y has y and sine of
    // about 0.001: 2 * 0.001 / 0.001 / 0.001 = 2000, and 0.001 * 2000 is 2 radians per second.
    const float perAxis =
        sine < 1e-9f ? 0.0f : 2.0f * std::atan2(sine, sign * turn.w) / sine * sign / seconds;
    return {XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT,
            linear,
            {turn.x * perAxis, turn.y * perAxis, turn.z * perAxis}};
}

// The velocities a location's chain asks for, of each located space.
void fillVelocities(const void* chain, const std::vector<const Space*>& located, const Space& base,
                    XrTime time) {
    // Walks the whole chain and passes over structures of other types, so extensions may be
    // chained in any order. `located` must hold at least one space, as the single velocity reads
    // its first element.
    for (auto* item = static_cast<const XrBaseInStructure*>(chain); item != nullptr;
         item = item->next) {
        if (item->type == XR_TYPE_SPACE_VELOCITY) {
            // The chain is walked through a const base type, but the velocity structures are the
            // caller's outputs, hence the const_cast. Only the result fields are written; type and
            // next stay as the caller set them, which keeps the walk going.
            auto* one =
                const_cast<XrSpaceVelocity*>(reinterpret_cast<const XrSpaceVelocity*>(item));
            const XrSpaceVelocityData found = velocity(*located[0], base, time);
            one->velocityFlags = found.velocityFlags;
            one->linearVelocity = found.linearVelocity;
            one->angularVelocity = found.angularVelocity;
        } else if (item->type == XR_TYPE_SPACE_VELOCITIES) {
            auto* each =
                const_cast<XrSpaceVelocities*>(reinterpret_cast<const XrSpaceVelocities*>(item));
            // The array is filled in the order of `located` with no look at velocityCount.
            // xrLocateSpaces compares that count with its number of spaces before it calls here,
            // and that check has to stay ahead of this loop.
            for (size_t i = 0; i < located.size(); ++i) {
                each->velocities[i] = velocity(*located[i], base, time);
            }
        }
    }
}

} // namespace

XrResult XRAPI_CALL xrCreateSession(XrInstance instance, const XrSessionCreateInfo* info,
                                    XrSession* session) {
    return entry("xrCreateSession", [&] {
        Instance* owner = findInstance(instance);
        if (owner == nullptr) {
            return refuse("xrCreateSession", XR_ERROR_HANDLE_INVALID, "unknown instance");
        }
        // The one system id this runtime accepts is 1. The null test comes first because info is
        // read from here on.
        if (info == nullptr || info->systemId != 1) {
            return refuse("xrCreateSession", XR_ERROR_SYSTEM_INVALID, "unknown system");
        }
        // OpenXR obliges the application to ask for the graphics requirements before it creates a
        // session; the flag is kept on the instance, not on the session.
        if (!owner->graphicsRequirementsQueried) {
            return refuse("xrCreateSession", XR_ERROR_GRAPHICS_REQUIREMENTS_CALL_MISSING,
                          "neither xrGetD3D11GraphicsRequirementsKHR nor "
                          "xrGetD3D12GraphicsRequirementsKHR was called");
        }
        const auto* binding =
            findInChain<XrGraphicsBindingD3D11KHR>(info->next, XR_TYPE_GRAPHICS_BINDING_D3D11_KHR);
        const auto* binding12 =
            findInChain<XrGraphicsBindingD3D12KHR>(info->next, XR_TYPE_GRAPHICS_BINDING_D3D12_KHR);
        // A D3D11 binding takes precedence: with both in the chain only the D3D11 one is checked,
        // and the branch below that fills the session chooses the same way. A D3D12 binding counts
        // only when it stands alone, and it needs both a device and a queue.
        if (binding == nullptr && binding12 != nullptr) {
            if (binding12->device == nullptr || binding12->queue == nullptr) {
                return refuse("xrCreateSession", XR_ERROR_GRAPHICS_DEVICE_INVALID,
                              "no D3D12 device or queue in the chain");
            }
        } else if (binding == nullptr || binding->device == nullptr) {
            return refuse("xrCreateSession", XR_ERROR_GRAPHICS_DEVICE_INVALID,
                          "no D3D11 device in the chain");
        }
        // owner->session holds the id of the instance's one live session, with 0 for none. It is
        // set below once all the checks have passed, and xrDestroySession puts it back to 0, after
        // which a new session can be created.
        if (owner->session != 0) {
            return refuse("xrCreateSession", XR_ERROR_LIMIT_REACHED, "one session at a time");
        }
        const uint64_t id = newHandle();
        Session& created = headset.sessions[id];
        created.instance = toId(instance);
        if (binding != nullptr) {
            created.device = binding->device;
            // GetImmediateContext hands out a reference of its own, which the session holds until
            // it is destroyed and released there. The D3D12 branch sets no context, so the release
            // is guarded by a null test.
            created.device->GetImmediateContext(&created.context);
        } else {
            created.device12 = binding12->device;
            created.queue12 = binding12->queue;
        }
        owner->session = id;
        *session = toHandle<XrSession>(id);
        headset.record.line("session " + std::to_string(id) + " created");
        // IDLE must come before READY, as OpenXR orders them. READY follows without any further
        // condition, so an application may go on to xrBeginSession, which refuses a session in any
        // other state.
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
        // This has to run before the spaces and swapchains are erased below, while what the
        // session owns still exists.
        composeLastFrame(*found, id);
        // Destroying a session destroys what it still owns; whoever left it alive leaked it.
        int spaces = 0, swapchains = 0;
        // Erasing invalidates the iterator, so the space is counted first and the loop continues
        // from what erase returns. This is also why the for statement has no increment.
        for (auto it = headset.spaces.begin(); it != headset.spaces.end();) {
            spaces += it->second.session == id ? 1 : 0;
            it = it->second.session == id ? headset.spaces.erase(it) : std::next(it);
        }
        for (auto it = headset.swapchains.begin(); it != headset.swapchains.end();) {
            if (it->second.session == id) {
                ++swapchains;
                // The images are released while the swapchain's entry still holds them; after the
                // erase nothing would be left to release them through.
                releaseImages(it->second.images);
                it = headset.swapchains.erase(it);
            } else {
                ++it;
            }
        }
        if (found->context != nullptr) {
            found->context->Release();
        }
        // The line counts what was still alive at the time of destruction: 0 for both means the
        // application destroyed its spaces and swapchains itself.
        headset.record.line("session " + std::to_string(id) +
                            " destroyed frames=" + std::to_string(found->framesEnded) +
                            " live-spaces=" + std::to_string(spaces) +
                            " live-swapchains=" + std::to_string(swapchains));
        // The instance may already be gone, and then there is neither a session slot to free nor
        // an event queue to clean.
        if (Instance* owner = findInstance(toHandle<XrInstance>(found->instance))) {
            owner->session = 0;
            // Events of the session are no use to anyone now.
            std::erase_if(owner->events, [&](const Event& event) { return event.session == id; });
        }
        // This comes last because `found` points into this map and is read up to here for its
        // context, frame count and instance.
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
        // Tested before the state, so a second xrBeginSession is told that the session is running
        // rather than that it is not READY.
        if (found->running) {
            return refuse("xrBeginSession", XR_ERROR_SESSION_RUNNING, "already running");
        }
        if (found->state != XR_SESSION_STATE_READY) {
            return refuse("xrBeginSession", XR_ERROR_SESSION_NOT_READY, "not READY");
        }
        // The structure is checked before its view configuration is read a few lines below.
        if (const rulebook::Verdict verdict =
                rulebook::structure(info, XR_TYPE_SESSION_BEGIN_INFO, "XrSessionBeginInfo");
            verdict.refused()) {
            return refuse("xrBeginSession", verdict);
        }
        const Instance* owner = findInstance(toHandle<XrInstance>(found->instance));
        // A view count of 0 stands for a configuration that this instance does not offer.
        if (owner == nullptr || viewCount(info->primaryViewConfigurationType, *owner) == 0) {
            return refuse("xrBeginSession", XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED,
                          "view configuration " +
                              std::to_string(int(info->primaryViewConfigurationType)));
        }
        found->viewConfiguration = info->primaryViewConfigurationType;
        found->running = true;
        // Frame times count from the moment the session begins, so time spent between creation and
        // this call, or since an earlier run, is not carried into the first frame.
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
        // Ending is allowed only from STOPPING, which xrRequestExitSession queues. An application
        // that wants to leave asks for the exit first and ends the session after that.
        if (found->state != XR_SESSION_STATE_STOPPING) {
            return refuse("xrEndSession", XR_ERROR_SESSION_NOT_STOPPING, "not STOPPING");
        }
        // A frame that was waited for or begun but not ended is forgotten together with the run,
        // so a later xrBeginSession does not start in the middle of a frame.
        found->running = false;
        found->frameBegun = false;
        found->waitedForFrame = false;
        const uint64_t id = toId(session);
        queueState(*found, id, XR_SESSION_STATE_IDLE);
        // EXITING follows IDLE only when the application asked to leave; otherwise the session
        // rests in IDLE.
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
        // Remembered for xrEndSession, which reads it to decide whether EXITING follows. Nothing
        // ends here: the session stays running until the application calls xrEndSession.
        found->exitRequested = true;
        const uint64_t id = toId(session);
        // OpenXR's states in their order: STOPPING comes only after SYNCHRONIZED.
        if (found->state == XR_SESSION_STATE_FOCUSED) {
            queueState(*found, id, XR_SESSION_STATE_VISIBLE);
        }
        // A separate test, not an else: it looks at the state again after VISIBLE was queued, so a
        // FOCUSED session passes through VISIBLE and SYNCHRONIZED to STOPPING. A session that is
        // running but still READY gets SYNCHRONIZED first too, and one already SYNCHRONIZED goes
        // straight to STOPPING.
        if (found->state == XR_SESSION_STATE_VISIBLE || found->state == XR_SESSION_STATE_READY) {
            queueState(*found, id, XR_SESSION_STATE_SYNCHRONIZED);
        }
        queueState(*found, id, XR_SESSION_STATE_STOPPING);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrEnumerateReferenceSpaces(XrSession session, uint32_t capacity,
                                               uint32_t* count, XrReferenceSpaceType* types) {
    return entry("xrEnumerateReferenceSpaces", [&]() -> XrResult {
        const Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrEnumerateReferenceSpaces", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        return enumerate("xrEnumerateReferenceSpaces", referenceSpaces(*found), capacity, count,
                         types);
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
        // The check is given the types this session offers, so LOCAL_FLOOR can be judged by the
        // version of the session's instance.
        if (const rulebook::Verdict verdict =
                rulebook::referenceSpaceCreation(info, referenceSpaces(*found));
            verdict.refused()) {
            return refuse("xrCreateReferenceSpace", verdict);
        }
        const XrReferenceSpaceType type = info->referenceSpaceType;
        const uint64_t id = newHandle();
        headset.spaces[id] = {toId(session), type, info->poseInReferenceSpace};
        *space = toHandle<XrSpace>(id);
        // Indexed by the enum's value: VIEW is 1, LOCAL 2 and STAGE 3, with "?" filling the unused
        // 0. LOCAL_FLOOR has a large extension-range value far outside the array, so it is picked
        // out before the index is used. A further type in referenceSpaces() needs a name here as
        // well.
        static const char* const names[] = {"?", "VIEW", "LOCAL", "STAGE"};
        const char* name =
            type == XR_REFERENCE_SPACE_TYPE_LOCAL_FLOOR ? "LOCAL_FLOOR" : names[type];
        headset.record.line("space " + std::to_string(id) +
                            " created session=" + std::to_string(toId(session)) + " type=" + name);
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
        // Each space belongs to one session, and a pose between spaces of two sessions is refused
        // rather than computed.
        if (located->session != base->session) {
            return refuse("xrLocateSpace", XR_ERROR_VALIDATION_FAILURE, "spaces of two sessions");
        }
        // Covers the time and the output structure, so it has to pass before anything is written
        // to location.
        if (const rulebook::Verdict verdict = rulebook::spaceLocation(time, location);
            verdict.refused()) {
            return refuse("xrLocateSpace", verdict);
        }
        if (Session* owner = findSession(toHandle<XrSession>(located->session));
            owner != nullptr && owner->lost) {
            return refuse("xrLocateSpace", XR_ERROR_SESSION_LOST, "the session is lost");
        }
        const XrSpaceLocationData where = locate(*located, *base, time);
        location->locationFlags = where.locationFlags;
        location->pose = where.pose;
        // Velocities are optional: they are filled only if the application chained a structure for
        // them, and with no chain this does nothing.
        fillVelocities(location->next, {located}, *base, time);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrLocateSpaces(XrSession session, const XrSpacesLocateInfo* info,
                                   XrSpaceLocations* locations) {
    return entry("xrLocateSpaces", [&] {
        const Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrLocateSpaces", XR_ERROR_HANDLE_INVALID, "unknown session");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(info, XR_TYPE_SPACES_LOCATE_INFO, "XrSpacesLocateInfo");
            verdict.refused()) {
            return refuse("xrLocateSpaces", verdict);
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(locations, XR_TYPE_SPACE_LOCATIONS, "XrSpaceLocations");
            verdict.refused()) {
            return refuse("xrLocateSpaces", verdict);
        }
        const Space* base = findSpace(info->baseSpace);
        bool known = base != nullptr && base->session == toId(session);
        for (uint32_t i = 0; known && i < info->spaceCount; ++i) {
            const Space* space = findSpace(info->spaces[i]);
            known = space != nullptr && space->session == toId(session);
        }
        if (!known) {
            return refuse("xrLocateSpaces", XR_ERROR_HANDLE_INVALID, "a space not of the session");
        }
        if (info->time <= 0) {
            return refuse("xrLocateSpaces", XR_ERROR_TIME_INVALID, "a time of 0 or less");
        }
        if (info->spaceCount == 0 || info->spaces == nullptr ||
            locations->locationCount != info->spaceCount || locations->locations == nullptr) {
            return refuse("xrLocateSpaces", XR_ERROR_VALIDATION_FAILURE,
                          "no spaces, or not one location for each");
        }
        // The chained velocities are checked before any location is written, so a refusal here
        // leaves the caller's arrays untouched. The cast is made for every item, but its fields
        // are read only after the type has matched, thanks to the order of the && operands.
        for (auto* item = static_cast<const XrBaseInStructure*>(locations->next); item != nullptr;
             item = item->next) {
            const auto* velocities = reinterpret_cast<const XrSpaceVelocities*>(item);
            if (item->type == XR_TYPE_SPACE_VELOCITIES &&
                (velocities->velocityCount != info->spaceCount ||
                 velocities->velocities == nullptr)) {
                return refuse("xrLocateSpaces", XR_ERROR_VALIDATION_FAILURE,
                              "not one velocity for each space");
            }
        }
        if (found->lost) {
            return refuse("xrLocateSpaces", XR_ERROR_SESSION_LOST, "the session is lost");
        }
        // Keeps the spaces in the caller's order, so that velocity i belongs to the same space as
        // location i. The pointers lead into the headset's own spaces, and none is erased before
        // the call returns.
        std::vector<const Space*> located;
        for (uint32_t i = 0; i < info->spaceCount; ++i) {
            located.push_back(findSpace(info->spaces[i]));
            locations->locations[i] = locate(*located.back(), *base, info->time);
        }
        fillVelocities(locations->next, located, *base, info->time);
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrGetReferenceSpaceBoundsRect(XrSession session, XrReferenceSpaceType type,
                                                  XrExtent2Df* bounds) {
    return entry("xrGetReferenceSpaceBoundsRect", [&] {
        const Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrGetReferenceSpaceBoundsRect", XR_ERROR_HANDLE_INVALID,
                          "unknown session");
        }
        // A type the session does not offer is an error, while an offered type without bounds,
        // such as VIEW, gets the qualified success at the end.
        const std::vector<XrReferenceSpaceType> offered = referenceSpaces(*found);
        if (std::find(offered.begin(), offered.end(), type) == offered.end()) {
            return refuse("xrGetReferenceSpaceBoundsRect", XR_ERROR_REFERENCE_SPACE_UNSUPPORTED,
                          "reference space type " + std::to_string(int(type)));
        }
        if (bounds == nullptr) {
            return refuse("xrGetReferenceSpaceBoundsRect", XR_ERROR_VALIDATION_FAILURE,
                          "no bounds output");
        }
        if (found->lost) {
            return refuse("xrGetReferenceSpaceBoundsRect", XR_ERROR_SESSION_LOST,
                          "the session is lost");
        }
        // Only the STAGE has bounds; OpenXR wants 0 x 0 with XR_SPACE_BOUNDS_UNAVAILABLE otherwise.
        if (type == XR_REFERENCE_SPACE_TYPE_STAGE) {
            *bounds = stageBounds;
            return XR_SUCCESS;
        }
        *bounds = {0, 0};
        // This is a success code greater than XR_SUCCESS: XR_SUCCEEDED accepts it, and a caller
        // that needs a real rectangle has to compare the result itself.
        return XR_SPACE_BOUNDS_UNAVAILABLE;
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
        const Instance* owner = findInstance(toHandle<XrInstance>(found->instance));
        if (owner == nullptr || viewCount(info->viewConfigurationType, *owner) == 0) {
            return refuse("xrLocateViews", XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED,
                          "view configuration " + std::to_string(int(info->viewConfigurationType)));
        }
        const uint32_t views = viewCount(info->viewConfigurationType);
        // A negative time it predicted itself is the time it meant, turned round.
        const XrTime displayTime =
            info->displayTime < 0 && info->displayTime == found->negativePrediction
                ? -info->displayTime
                : info->displayTime;
        // Tested after the sign was turned. If the predicted time was -500, a display time of -500
        // becomes 500 and passes, while -400 matches no prediction, stays negative and is refused,
        // as 0 is.
        if (displayTime <= 0) {
            return refuse("xrLocateViews", XR_ERROR_TIME_INVALID, "no display time");
        }
        *count = views;
        // OpenXR's two-call pattern: with a capacity of 0 the caller only learns the count, and
        // neither the views nor the state is written. The count is also set before the capacity is
        // found too small, so the caller can allocate and try again.
        if (capacity == 0) {
            return XR_SUCCESS;
        }
        if (capacity < views) {
            return XR_ERROR_SIZE_INSUFFICIENT;
        }
        // The head's pose seen from the base space, both at the same display time. It is the same
        // for all the views, so it is worked out once, ahead of the loop.
        const XrPosef head = compose(inverse(spacePose(*base, displayTime)), headPose(displayTime));
        // 64 mm between the eyes, 90 degrees across and the height of a 16:9 view.
        const float across = std::atan(1.0f);
        // Half the height over half the width at a distance of 1: atan(0.5625) is about 29.4
        // degrees up and as much down, against 45 degrees to each side.
        const float up = std::atan(720.0f / 1280.0f);
        for (uint32_t view = 0; view < views; ++view) {
            // One view sits between the eyes; an inset view where its eye's wide one is, with
            // half its angles.
            const float side = views == 1 ? 0.0f : view % 2 == 0 ? -0.032f : 0.032f;
            // Views 0 and 1 are the wide pair and views 2 and 3 the insets. View 3 is odd, so it
            // sits at +0.032 like view 1, but spans 22.5 degrees to each side instead of 45.
            const float share = view >= 2 ? 0.5f : 1.0f;
            // The offset is applied in the head's own frame, so the eyes turn with the head. With
            // the head turned 90 degrees to the left, the right eye lies 32 mm towards -z of the
            // head's centre instead of towards +x.
            viewsOut[view].pose = compose(head, {{0, 0, 0, 1}, {side, 0, 0}});
            // XrFovf takes left, right, up and down in that order, with left and down negative.
            viewsOut[view].fov = {-across * share, across * share, up * share, -up * share};
        }
        // The simulated head is reported as valid and tracked on each call that gets this far;
        // there is no path here for a lost head.
        state->viewStateFlags =
            XR_VIEW_STATE_ORIENTATION_VALID_BIT | XR_VIEW_STATE_POSITION_VALID_BIT |
            XR_VIEW_STATE_ORIENTATION_TRACKED_BIT | XR_VIEW_STATE_POSITION_TRACKED_BIT;
        return XR_SUCCESS;
    });
}

// Destroys the sessions that belong to one instance and returns how many there were. It goes by
// the instance id stored in each session and does not look the instance up, nor does it clear the
// instance's session slot or its events as xrDestroySession does.
size_t destroySessionsWithInstance(uint64_t instance) {
    size_t destroyed = 0;
    // No increment here: the loop either steps past a session of another instance or continues
    // from what erase returns.
    for (auto session = headset.sessions.begin(); session != headset.sessions.end();) {
        if (session->second.instance != instance) {
            ++session;
            continue;
        }
        const uint64_t id = session->first;
        // As in xrDestroySession, the last frame is composed before the session's spaces and
        // swapchains go.
        composeLastFrame(session->second, id);
        const size_t spaces = std::erase_if(
            headset.spaces, [&](const auto& space) { return space.second.session == id; });
        size_t swapchains = 0;
        for (auto it = headset.swapchains.begin(); it != headset.swapchains.end();) {
            if (it->second.session != id) {
                ++it;
                continue;
            }
            ++swapchains;
            for (Image& image : it->second.images) {
                image.texture->Release();
            }
            it = headset.swapchains.erase(it);
        }
        if (session->second.context != nullptr) {
            session->second.context->Release();
        }
        // The same line as xrDestroySession writes, plus "with-instance", so the record tells a
        // session the application destroyed from one that went down with its instance. It is
        // written before the erase because it reads the session's frame count.
        headset.record.line("session " + std::to_string(id) +
                            " destroyed frames=" + std::to_string(session->second.framesEnded) +
                            " live-spaces=" + std::to_string(spaces) +
                            " live-swapchains=" + std::to_string(swapchains) + " with-instance");
        session = headset.sessions.erase(session);
        ++destroyed;
    }
    return destroyed;
}

} // namespace headset
