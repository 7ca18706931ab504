// Frames at 90 Hz, and the checks xrEndFrame makes of the layers it is given.
#include "runtime/functions.h"
#include "runtime/headset.h"

namespace headset {

namespace {

constexpr int64_t framePeriod = 11'111'111; // 90 Hz

// The checks that the three frame functions share, in fixed order: a handle that is not known,
// then a lost session, then one that is not running. A session that is both lost and stopped
// therefore reports the loss. The caller may use the pointer only after a success.
XrResult sessionForFrame(const char* function, Session* session) {
    if (session == nullptr) {
        return refuse(function, XR_ERROR_HANDLE_INVALID, "unknown session");
    }
    if (session->lost) {
        return refuse(function, XR_ERROR_SESSION_LOST, "the session is lost");
    }
    if (!session->running) {
        return refuse(function, XR_ERROR_SESSION_NOT_RUNNING, "not running");
    }
    return XR_SUCCESS;
}

// A layer as the record writes it: "quad(#swapchain WxH)", "projection(...)", or "own".
std::string describe(const SubmittedLayer& layer) {
    if (layer.own) {
        return "own";
    }
    return std::string(layer.type == XR_TYPE_COMPOSITION_LAYER_QUAD ? "quad" : "projection") +
           "(#" + std::to_string(layer.swapchain) + " " + std::to_string(layer.rect.extent.width) +
           "x" + std::to_string(layer.rect.extent.height) + ")";
}

// The session's spaces and swapchains, as the rulebook asks about them.
rulebook::FrameWorld frameWorld(uint64_t session) {
    // The functions stored in world capture the session's id rather than a pointer, and look up
    // each handle when the rulebook asks.
    rulebook::FrameWorld world;
    world.maxLayerCount = headset.config.maxLayerCount;
    if (const Session* owner = findSession(toHandle<XrSession>(session))) {
        world.viewCount = viewCount(owner->viewConfiguration);
    }
    // A space of another session counts as unknown, even though its handle is valid.
    world.knowsSpace = [session](XrSpace handle) {
        const Space* space = findSpace(handle);
        return space != nullptr && space->session == session;
    };
    // An empty optional tells the rulebook that the swapchain is unknown or belongs to another
    // session. The fourth fact says whether an image was ever released: lastReleased is negative
    // until then, and keepImage depends on this having been checked.
    world.swapchain = [session](XrSwapchain handle) {
        std::optional<rulebook::SwapchainFacts> facts;
        const Swapchain* swapchain = findSwapchain(handle);
        if (swapchain != nullptr && swapchain->session == session) {
            facts = rulebook::SwapchainFacts{
                swapchain->info.width, swapchain->info.height, swapchain->info.arraySize,
                swapchain->order.lastReleased >= 0,
                (swapchain->info.usageFlags & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) !=
                    0};
        }
        return facts;
    };
    const Session* owner = findSession(toHandle<XrSession>(session));
    const Instance* instance =
        owner != nullptr ? findInstance(toHandle<XrInstance>(owner->instance)) : nullptr;
    world.depthEnabled = instance != nullptr && instance->depthEnabled;
    return world;
}

// Two lowercase digits for each byte, high half first, in memory order: the byte 0x2f becomes
// "2f". Any padding inside a structure is written along with its fields.
std::string hex(const void* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = static_cast<const uint8_t*>(data)[i];
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A sub-image in words: swapchain 3 with a rectangle at 0,0 of 1024 by 512 reads "#3 0,0
// 1024x512". The array index is left out here and shows only in the bytes.
std::string described(const XrSwapchainSubImage& image) {
    const XrRect2Di& rect = image.imageRect;
    return "#" + std::to_string(toId(image.swapchain)) + " " + std::to_string(rect.offset.x) + "," +
           std::to_string(rect.offset.y) + " " + std::to_string(rect.extent.width) + "x" +
           std::to_string(rect.extent.height);
}

// The projection views' sub-images and depth infos, one line each, after "views <session>
// <frame> ": in words, then their fields of view and, when asked, their poses, then their bytes
// as they lay in the application's memory, so that a test can tell that they reached the runtime
// unchanged. The poses move every frame: the lines are compared without them, and a line written
// holds those of the first frame of its kind.
std::string projectionViews(const XrFrameEndInfo& info, bool withPoses) {
    std::string lines;
    for (uint32_t i = 0; i < info.layerCount; ++i) {
        if (info.layers[i]->type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            continue;
        }
        const auto* projection =
            reinterpret_cast<const XrCompositionLayerProjection*>(info.layers[i]);
        for (uint32_t v = 0; v < projection->viewCount; ++v) {
            const XrCompositionLayerProjectionView& view = projection->views[v];
            std::string line = "layer " + std::to_string(i) + " view " + std::to_string(v) + " " +
                               described(view.subImage);
            std::string bytes = hex(&view.subImage, sizeof view.subImage);
            for (auto* item = static_cast<const XrBaseInStructure*>(view.next); item != nullptr;
                 item = item->next) {
                if (item->type == XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR) {
                    const auto* depth =
                        reinterpret_cast<const XrCompositionLayerDepthInfoKHR*>(item);
                    line += " depth " + described(depth->subImage) + " range " +
                            std::to_string(depth->minDepth) + " " +
                            std::to_string(depth->maxDepth) + " z " + std::to_string(depth->nearZ) +
                            " " + std::to_string(depth->farZ);
                    bytes += " " + hex(depth, sizeof *depth);
                }
            }
            line += " fov " + hex(&view.fov, sizeof view.fov);
            if (withPoses) {
                line += " pose " + hex(&view.pose, sizeof view.pose);
            }
            lines += line + " bytes " + bytes + "\n";
        }
    }
    return lines;
}

// Takes the image released last as the one the layer shows, at the moment the frame ends. The
// swapchain must exist and have released an image: the lookup is not tested here, because the
// rulebook has already accepted the frame.
void keepImage(const XrSwapchainSubImage& image, SubmittedLayer& kept) {
    kept.swapchain = toId(image.swapchain);
    kept.image = findSwapchain(image.swapchain)->order.lastReleased;
    kept.rect = image.imageRect;
}

// What composing a frame the rulebook accepted needs later.
std::vector<SubmittedLayer> keepLayers(const XrFrameEndInfo& info) {
    std::vector<SubmittedLayer> kept;
    for (uint32_t i = 0; i < info.layerCount; ++i) {
        const XrCompositionLayerBaseHeader* header = info.layers[i];
        SubmittedLayer layer;
        layer.type = header->type;
        layer.space = toId(header->space);
        layer.flags = header->layerFlags; // its compositor's alpha rule reads them
        if (header->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            const auto* quad = reinterpret_cast<const XrCompositionLayerQuad*>(header);
            keepImage(quad->subImage, layer);
            // The quad's pose is given in its space, so it is joined with the pose of that space
            // at the frame's display time. Doing it now fixes the result: the space may move or be
            // destroyed before the picture is composed.
            layer.pose =
                compose(spacePose(*findSpace(header->space), info.displayTime), quad->pose);
            layer.size = quad->size;
        } else {
            const auto* projection = reinterpret_cast<const XrCompositionLayerProjection*>(header);
            // The first view alone stands for a projection layer, so it needs at least one view.
            // Its pose and size keep their defaults, since it fills the view instead of hanging in
            // the room.
            keepImage(projection->views[0].subImage, layer);
        }
        kept.push_back(layer);
    }
    return kept;
}

} // namespace

// Works in steps: check the arguments, wait until the previous frame is begun, reserve a place on
// the display's period, sleep until then, and fill in state. The sleeps lie outside entry and
// resume, and each step looks the session up anew, because another thread may end or destroy it in
// between.
XrResult XRAPI_CALL xrWaitFrame(XrSession session, const XrFrameWaitInfo* info,
                                XrFrameState* state) {
    const XrResult valid = entry("xrWaitFrame", [&] {
        Session* found = findSession(session);
        if (const XrResult refused = sessionForFrame("xrWaitFrame", found); XR_FAILED(refused)) {
            return refused;
        }
        if (info != nullptr && info->type != XR_TYPE_FRAME_WAIT_INFO) {
            return refuse("xrWaitFrame", XR_ERROR_VALIDATION_FAILURE, "not an XrFrameWaitInfo");
        }
        if (const rulebook::Verdict verdict =
                rulebook::structure(state, XR_TYPE_FRAME_STATE, "XrFrameState");
            verdict.refused()) {
            return refuse("xrWaitFrame", verdict);
        }
        return XR_SUCCESS;
    });
    if (XR_FAILED(valid)) {
        return valid;
    }
    // "A subsequent xrWaitFrame call must block until the previous frame has been begun": the
    // application may begin it on another thread. A second wait on the thread that ought to
    // begin would wait for ever; a second suffices to tell it.
    const int64_t givingUpAt = now() + 1'000'000'000;
    bool previousBegun = false;
    while (!previousBegun && now() < givingUpAt) {
        resume([&] {
            const Session* found = findSession(session);
            // A session that has vanished also ends the loop; the step after it then refuses with
            // the proper error. If the second runs out instead, the call goes on as though the
            // frame had been begun.
            previousBegun = found == nullptr || !found->waitedForFrame;
            return XR_SUCCESS;
        });
        if (!previousBegun) {
            Sleep(1);
        }
    }
    int64_t wakeAt = 0;
    const XrResult checked = resume([&] {
        Session* found = findSession(session);
        if (const XrResult refused = sessionForFrame("xrWaitFrame", found); XR_FAILED(refused)) {
            return refused;
        }
        // Frames start on the display's period; a late application skips to the next one.
        const int64_t current = now();
        if (found->nextFrameTime < current) {
            // Adds whole periods only, so the beat keeps its phase. With nextFrameTime at
            // 100,000,000 and the clock at 130,000,000, the gap of 30,000,000 holds two periods
            // and the time becomes 122,222,222. That is already past, but the display time
            // predicted from it, 133,333,333, still lies ahead.
            found->nextFrameTime += (current - found->nextFrameTime) / framePeriod * framePeriod;
        }
        wakeAt = found->nextFrameTime;
        // The slot is taken before the sleep, so the next wait gets a later one even when this
        // frame is never begun.
        found->nextFrameTime += framePeriod;
        return XR_SUCCESS;
    });
    if (XR_FAILED(checked)) {
        return checked;
    }
    if (!headset.config.waitFrameAtOnce) {
        sleepUntil(wakeAt);
    }
    return resume([&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrWaitFrame", XR_ERROR_HANDLE_INVALID, "session destroyed meanwhile");
        }
        const uint64_t id = toId(session);
        // The first wait after the session became ready walks it through the three states in the
        // order OpenXR demands, with an event for each. It must come before shouldRender is worked
        // out below, which reads the state.
        if (found->state == XR_SESSION_STATE_READY) {
            queueState(*found, id, XR_SESSION_STATE_SYNCHRONIZED);
            queueState(*found, id, XR_SESSION_STATE_VISIBLE);
            queueState(*found, id, XR_SESSION_STATE_FOCUSED);
        }
        // Lets one xrBeginFrame through and holds back the next xrWaitFrame until that call clears
        // it.
        found->waitedForFrame = true;
        state->predictedDisplayTime = wakeAt + framePeriod;
        const uint32_t every = headset.config.negativeTimeEvery;
        // The counter moves only when the setting is not zero. With a setting of 3, the third,
        // sixth and ninth waits get a negative time.
        if (every != 0 && ++found->framesWaited % every == 0) {
            // SteamVR 2.14.5's slip: a time before the clock's start.
            state->predictedDisplayTime = -(wakeAt + framePeriod);
            // Remembered so that xrEndFrame can tell this very time from any other negative one
            // the application might pass.
            found->negativePrediction = state->predictedDisplayTime;
        }
        state->predictedDisplayPeriod = framePeriod;
        state->shouldRender =
            found->state == XR_SESSION_STATE_VISIBLE || found->state == XR_SESSION_STATE_FOCUSED;
        return XR_SUCCESS;
    });
}

// Uses up the wait that came before it. When the previous frame was begun but not ended, that
// frame is dropped and the call returns XR_FRAME_DISCARDED, which is a success code: the new frame
// is begun all the same.
XrResult XRAPI_CALL xrBeginFrame(XrSession session, const XrFrameBeginInfo* info) {
    return entry("xrBeginFrame", [&] {
        Session* found = findSession(session);
        if (const XrResult refused = sessionForFrame("xrBeginFrame", found); XR_FAILED(refused)) {
            return refused;
        }
        if (info != nullptr && info->type != XR_TYPE_FRAME_BEGIN_INFO) {
            return refuse("xrBeginFrame", XR_ERROR_VALIDATION_FAILURE, "not an XrFrameBeginInfo");
        }
        if (!found->waitedForFrame) {
            return refuse("xrBeginFrame", XR_ERROR_CALL_ORDER_INVALID, "no xrWaitFrame before");
        }
        found->waitedForFrame = false;
        const bool discarded = found->frameBegun;
        found->frameBegun = true;
        return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrEndFrame(XrSession session, const XrFrameEndInfo* info) {
    return entry("xrEndFrame", [&] {
        Session* found = findSession(session);
        if (const XrResult refused = sessionForFrame("xrEndFrame", found); XR_FAILED(refused)) {
            return refused;
        }
        if (!found->frameBegun) {
            return refuse("xrEndFrame", XR_ERROR_CALL_ORDER_INVALID, "no xrBeginFrame before");
        }
        const uint64_t id = toId(session);
        // A refused frame stays begun: the next xrBeginFrame discards it. Refusals of its own
        // making still count as ended in the record, so that the application's count of the
        // frames it ended and the record's agree.
        const auto refusedAsItDoes = [&](XrResult code, const std::string& why) {
            found->framesEnded++;
            headset.record.line("frame " + std::to_string(id) + " " +
                                std::to_string(found->framesEnded) + " refused");
            found->lastShape = "refused";
            return scripted("xrEndFrame", code, why);
        };
        if (info != nullptr && info->displayTime < 0 &&
            info->displayTime == found->negativePrediction) {
            return refusedAsItDoes(XR_ERROR_TIME_INVALID, "the negative display time it predicted");
        }
        if (const rulebook::Verdict verdict = rulebook::frameEnd(info, frameWorld(id));
            verdict.refused()) {
            return refuse("xrEndFrame", verdict);
        }
        const Config& config = headset.config;
        if (config.ownLayers == OwnLayers::countAgainstLimit &&
            info->layerCount + config.ownLayerCount > config.maxLayerCount) {
            return refusedAsItDoes(XR_ERROR_LAYER_LIMIT_EXCEEDED,
                                   std::to_string(info->layerCount) + " layers and " +
                                       std::to_string(config.ownLayerCount) +
                                       " of its own, the limit is " +
                                       std::to_string(config.maxLayerCount));
        }
        found->frameBegun = false;
        std::vector<SubmittedLayer> kept = keepLayers(*info);
        if (config.ownLayers == OwnLayers::appendAndCut) {
            // Its own go in first; the frame is then cut at the limit, without a word: the
            // last layers, which overlays add, are the ones that go.
            SubmittedLayer own;
            own.own = true;
            kept.insert(kept.begin(), config.ownLayerCount, own);
            if (kept.size() > config.maxLayerCount) {
                kept.resize(config.maxLayerCount);
            }
        }
        // The compositor reads the images it was given for a while.
        const int64_t heldUntil = now() + int64_t(headset.config.imageHoldMs) * 1'000'000;
        for (const SubmittedLayer& layer : kept) {
            if (Swapchain* swapchain =
                    layer.own ? nullptr : findSwapchain(toHandle<XrSwapchain>(layer.swapchain))) {
                swapchain->images[size_t(layer.image)].busyUntil = heldUntil;
            }
        }
        found->framesEnded++;
        std::string shape = "layers=" + std::to_string(kept.size());
        for (const SubmittedLayer& layer : kept) {
            shape += " " + describe(layer);
        }
        if (shape != found->lastShape) {
            headset.record.line("frame " + std::to_string(id) + " " +
                                std::to_string(found->framesEnded) + " " + shape);
            found->lastShape = shape;
        }
        if (std::string views = projectionViews(*info, false); views != found->lastViews) {
            const std::string posed = projectionViews(*info, true);
            for (size_t at = 0, end; (end = posed.find('\n', at)) != std::string::npos;
                 at = end + 1) {
                headset.record.line("views " + std::to_string(id) + " " +
                                    std::to_string(found->framesEnded) + " " +
                                    posed.substr(at, end - at));
            }
            found->lastViews = std::move(views);
        }
        // Kept to tell, at process exit, whether anyone released the context after its last frame.
        if (found->context != nullptr) {
            found->context->AddRef();
            found->contextReferences = found->context->Release();
        }
        found->lastFrame = std::move(kept);
        found->lastDisplayTime = info->displayTime;
        found->snapshots.clear();
        if (headset.config.loseSessionAfter != 0 &&
            found->framesEnded == headset.config.loseSessionAfter) {
            found->lost = true;
            queueState(*found, id, XR_SESSION_STATE_LOSS_PENDING);
        }
        return XR_SUCCESS;
    });
}

} // namespace headset
