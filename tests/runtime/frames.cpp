// Frames at 90 Hz, and the checks xrEndFrame makes of the layers it is given.
#include <cmath>

#include "runtime/functions.h"
#include "runtime/headset.h"

namespace headset {

namespace {

constexpr int64_t framePeriod = 11'111'111; // 90 Hz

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

std::string describe(const XrSwapchainSubImage& image) {
    return "#" + std::to_string(toId(image.swapchain)) + " " +
           std::to_string(image.imageRect.extent.width) + "x" +
           std::to_string(image.imageRect.extent.height);
}

// The checks of one sub-image: a known swapchain with a released image, a rect inside it.
XrResult checkSubImage(const XrSwapchainSubImage& image, uint64_t session, size_t layer,
                       SubmittedLayer& kept) {
    const std::string where = "layer " + std::to_string(layer) + ": ";
    const Swapchain* swapchain = findSwapchain(image.swapchain);
    if (swapchain == nullptr || swapchain->session != session) {
        return refuse("xrEndFrame", XR_ERROR_HANDLE_INVALID, where + "unknown swapchain");
    }
    if (swapchain->lastReleased < 0) {
        return refuse("xrEndFrame", XR_ERROR_LAYER_INVALID,
                      where + "swapchain #" + std::to_string(toId(image.swapchain)) +
                          " has no released image");
    }
    const XrRect2Di& rect = image.imageRect;
    if (rect.offset.x < 0 || rect.offset.y < 0 || rect.extent.width <= 0 ||
        rect.extent.height <= 0 ||
        int64_t(rect.offset.x) + rect.extent.width > int64_t(swapchain->info.width) ||
        int64_t(rect.offset.y) + rect.extent.height > int64_t(swapchain->info.height)) {
        return refuse("xrEndFrame", XR_ERROR_SWAPCHAIN_RECT_INVALID,
                      where + "rect " + describe(image) + " outside " +
                          std::to_string(swapchain->info.width) + "x" +
                          std::to_string(swapchain->info.height));
    }
    if (image.imageArrayIndex >= swapchain->info.arraySize) {
        return refuse("xrEndFrame", XR_ERROR_VALIDATION_FAILURE, where + "array index");
    }
    kept.swapchain = toId(image.swapchain);
    kept.image = swapchain->lastReleased;
    kept.rect = rect;
    return XR_SUCCESS;
}

const Space* checkSpace(XrSpace handle, uint64_t session, size_t layer) {
    const Space* space = findSpace(handle);
    if (space == nullptr || space->session != session) {
        refuse("xrEndFrame", XR_ERROR_HANDLE_INVALID,
               "layer " + std::to_string(layer) + ": unknown space");
        return nullptr;
    }
    return space;
}

// Every layer, in order; the first refusal ends the check.
XrResult checkLayers(const XrFrameEndInfo& info, uint64_t session,
                     std::vector<SubmittedLayer>& kept, std::string& shape) {
    for (uint32_t i = 0; i < info.layerCount; ++i) {
        const XrCompositionLayerBaseHeader* header = info.layers[i];
        if (header == nullptr) {
            return refuse("xrEndFrame", XR_ERROR_LAYER_INVALID,
                          "layer " + std::to_string(i) + " is null");
        }
        const Space* space = checkSpace(header->space, session, i);
        if (space == nullptr) {
            return XR_ERROR_HANDLE_INVALID;
        }
        SubmittedLayer layer;
        layer.type = header->type;
        layer.space = toId(header->space);
        if (header->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            const auto* quad = reinterpret_cast<const XrCompositionLayerQuad*>(header);
            if (const XrResult refused = checkSubImage(quad->subImage, session, i, layer);
                XR_FAILED(refused)) {
                return refused;
            }
            const XrQuaternionf& q = quad->pose.orientation;
            if (std::fabs(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w - 1.0f) > 0.01f) {
                return refuse("xrEndFrame", XR_ERROR_POSE_INVALID,
                              "layer " + std::to_string(i) + ": not a unit quaternion");
            }
            layer.pose = compose(spacePose(*space, info.displayTime), quad->pose);
            layer.size = quad->size;
            shape += " quad(" + describe(quad->subImage) + ")";
        } else if (header->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            const auto* projection = reinterpret_cast<const XrCompositionLayerProjection*>(header);
            if (projection->viewCount != 2 || projection->views == nullptr) {
                return refuse("xrEndFrame", XR_ERROR_VALIDATION_FAILURE,
                              "layer " + std::to_string(i) + ": not two views");
            }
            for (uint32_t view = 0; view < 2; ++view) {
                SubmittedLayer seen;
                if (const XrResult refused =
                        checkSubImage(projection->views[view].subImage, session, i, seen);
                    XR_FAILED(refused)) {
                    return refused;
                }
                if (view == 0) {
                    layer.swapchain = seen.swapchain;
                    layer.image = seen.image;
                    layer.rect = seen.rect;
                }
            }
            shape += " projection(" + describe(projection->views[0].subImage) + ")";
        } else {
            return refuse("xrEndFrame", XR_ERROR_LAYER_INVALID,
                          "layer " + std::to_string(i) + ": type " +
                              std::to_string(int(header->type)) + " is not supported");
        }
        kept.push_back(layer);
    }
    return XR_SUCCESS;
}

} // namespace

XrResult XRAPI_CALL xrWaitFrame(XrSession session, const XrFrameWaitInfo*, XrFrameState* state) {
    int64_t wakeAt = 0;
    const XrResult checked = entry("xrWaitFrame", [&] {
        Session* found = findSession(session);
        if (const XrResult refused = sessionForFrame("xrWaitFrame", found); XR_FAILED(refused)) {
            return refused;
        }
        // Frames start on the display's period; a late application skips to the next one.
        const int64_t current = now();
        if (found->nextFrameTime < current) {
            found->nextFrameTime += (current - found->nextFrameTime) / framePeriod * framePeriod;
        }
        wakeAt = found->nextFrameTime;
        found->nextFrameTime += framePeriod;
        return XR_SUCCESS;
    });
    if (XR_FAILED(checked)) {
        return checked;
    }
    sleepUntil(wakeAt);
    return entry("xrWaitFrame", [&] {
        Session* found = findSession(session);
        if (found == nullptr) {
            return refuse("xrWaitFrame", XR_ERROR_HANDLE_INVALID, "session destroyed meanwhile");
        }
        const uint64_t id = toId(session);
        if (found->state == XR_SESSION_STATE_READY) {
            queueState(*found, id, XR_SESSION_STATE_SYNCHRONIZED);
            queueState(*found, id, XR_SESSION_STATE_VISIBLE);
            queueState(*found, id, XR_SESSION_STATE_FOCUSED);
        }
        found->waitedForFrame = true;
        state->predictedDisplayTime = wakeAt + framePeriod;
        state->predictedDisplayPeriod = framePeriod;
        state->shouldRender =
            found->state == XR_SESSION_STATE_VISIBLE || found->state == XR_SESSION_STATE_FOCUSED;
        return XR_SUCCESS;
    });
}

XrResult XRAPI_CALL xrBeginFrame(XrSession session, const XrFrameBeginInfo*) {
    return entry("xrBeginFrame", [&] {
        Session* found = findSession(session);
        if (const XrResult refused = sessionForFrame("xrBeginFrame", found); XR_FAILED(refused)) {
            return refused;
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
        found->frameBegun = false; // a refused frame is over too
        if (info->displayTime <= 0) {
            return refuse("xrEndFrame", XR_ERROR_TIME_INVALID, "no display time");
        }
        if (info->environmentBlendMode != XR_ENVIRONMENT_BLEND_MODE_OPAQUE) {
            return refuse("xrEndFrame", XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED,
                          std::to_string(int(info->environmentBlendMode)));
        }
        if (info->layerCount > headset.config.maxLayerCount) {
            return refuse("xrEndFrame", XR_ERROR_LAYER_LIMIT_EXCEEDED,
                          std::to_string(info->layerCount) + " layers, the limit is " +
                              std::to_string(headset.config.maxLayerCount));
        }
        if (info->layerCount > 0 && info->layers == nullptr) {
            return refuse("xrEndFrame", XR_ERROR_LAYER_INVALID, "no layer array");
        }
        const uint64_t id = toId(session);
        std::vector<SubmittedLayer> kept;
        std::string shape;
        if (const XrResult refused = checkLayers(*info, id, kept, shape); XR_FAILED(refused)) {
            return refused;
        }
        // The compositor reads the images it was given for a while.
        const int64_t heldUntil = now() + int64_t(headset.config.imageHoldMs) * 1'000'000;
        for (const SubmittedLayer& layer : kept) {
            if (Swapchain* swapchain = findSwapchain(toHandle<XrSwapchain>(layer.swapchain))) {
                swapchain->images[size_t(layer.image)].busyUntil = heldUntil;
            }
        }
        found->framesEnded++;
        shape = "layers=" + std::to_string(info->layerCount) + shape;
        if (shape != found->lastShape) {
            headset.record.line("frame " + std::to_string(id) + " " +
                                std::to_string(found->framesEnded) + " " + shape);
            found->lastShape = shape;
        }
        // Kept to tell, at process exit, whether anyone released the context after its last frame.
        found->context->AddRef();
        found->contextReferences = found->context->Release();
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
