// xrEndFrame's rules: the frame end info, then every layer in order.
#include <algorithm>

#include "rulebook/rulebook.h"

namespace rulebook {

namespace {

// Checks what an application hands to xrEndFrame and returns the first broken rule as a Verdict
// with an error code and a text that says where; an empty Verdict means the frame is accepted.
// frameEnd checks the frame's own fields, then what all layers have in common, and passes each
// layer to quad or projection by its type. Both end in the same checks of pose and swapchain
// image, and projection adds depthInfo for each view. FrameWorld supplies what is known of the
// session, such as its swapchains, spaces and limits, and is only read. The order of the checks
// matters, because later ones use pointers and handles that earlier ones have passed. The mask
// here holds the layer flags that are accepted.
constexpr XrCompositionLayerFlags coreLayerFlags =
    XR_COMPOSITION_LAYER_CORRECT_CHROMATIC_ABERRATION_BIT |
    XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT |
    XR_COMPOSITION_LAYER_UNPREMULTIPLIED_ALPHA_BIT;

// Where in the frame a rule was broken; put in words only when one was, so that a frame that
// keeps the rules costs no allocation.
struct Where {
    uint32_t layer = 0;
    // -1 means the layer as a whole. Layer 2 gives "layer 2: ", and with view 1 it gives "layer 2:
    // view 1: ", ready for the detail to be appended.
    int view = -1;
    std::string text() const {
        return "layer " + std::to_string(layer) + ": " +
               (view >= 0 ? "view " + std::to_string(view) + ": " : "");
    }
};

Verdict posed(const XrPosef& pose, const Where& where) {
    // Settles the usual case before where.text() builds any string.
    if (isUnitQuaternion(pose.orientation)) {
        return {};
    }
    // Qualified because the parameter hides the function of the same name.
    return rulebook::pose(pose, where.text() + "pose");
}

Verdict subImage(const XrSwapchainSubImage& image, const FrameWorld& world, const Where& where) {
    // An unknown handle gives an empty optional, so it has to be refused before any of the facts
    // are read.
    const std::optional<SwapchainFacts> facts = world.swapchain(image.swapchain);
    if (!facts) {
        return refuse(XR_ERROR_HANDLE_INVALID, where.text() + "unknown swapchain");
    }
    if (!facts->released) {
        return refuse(XR_ERROR_LAYER_INVALID,
                      where.text() + "swapchain #" +
                          std::to_string(uint64_t(reinterpret_cast<uintptr_t>(image.swapchain))) +
                          " has no released image");
    }
    const XrRect2Di& rect = image.imageRect;
    // The sums are made in 64 bits, since an offset near the top of int32 plus an extent would
    // overflow and could seem to fit. Touching the edge is allowed: in a width of 100, offset 60
    // with extent 40 passes and extent 41 is refused.
    if (rect.offset.x < 0 || rect.offset.y < 0 || rect.extent.width <= 0 ||
        rect.extent.height <= 0 || int64_t(rect.offset.x) + rect.extent.width > facts->width ||
        int64_t(rect.offset.y) + rect.extent.height > facts->height) {
        return refuse(XR_ERROR_SWAPCHAIN_RECT_INVALID,
                      where.text() + "rect " + std::to_string(rect.offset.x) + "," +
                          std::to_string(rect.offset.y) + " " + std::to_string(rect.extent.width) +
                          "x" + std::to_string(rect.extent.height) + " outside " +
                          std::to_string(facts->width) + "x" + std::to_string(facts->height));
    }
    // Indices count from 0, so an array of size 1 takes only index 0.
    if (image.imageArrayIndex >= facts->arraySize) {
        return refuse(XR_ERROR_VALIDATION_FAILURE,
                      where.text() + "array index " + std::to_string(image.imageArrayIndex));
    }
    return {};
}

Verdict quad(const XrCompositionLayerQuad& layer, const FrameWorld& world, const Where& where) {
    // The field can carry any integer, so the three known values are compared one by one.
    if (layer.eyeVisibility != XR_EYE_VISIBILITY_BOTH &&
        layer.eyeVisibility != XR_EYE_VISIBILITY_LEFT &&
        layer.eyeVisibility != XR_EYE_VISIBILITY_RIGHT) {
        return refuse(XR_ERROR_VALIDATION_FAILURE,
                      where.text() + "eyeVisibility " + std::to_string(int(layer.eyeVisibility)));
    }
    // The pose comes before the image, so a quad with both wrong is reported for its pose.
    if (Verdict verdict = posed(layer.pose, where); verdict.refused()) {
        return verdict;
    }
    return subImage(layer.subImage, world, where);
}

Verdict projection(const XrCompositionLayerProjection& layer, const FrameWorld& world,
                   const Where& where) {
    // Both the count and the pointer must pass before the loop below indexes views.
    if (layer.viewCount != world.viewCount || layer.views == nullptr) {
        return refuse(XR_ERROR_VALIDATION_FAILURE, where.text() + std::to_string(layer.viewCount) +
                                                       " views, the configuration has " +
                                                       std::to_string(world.viewCount));
    }
    for (uint32_t i = 0; i < layer.viewCount; ++i) {
        const XrCompositionLayerProjectionView& view = layer.views[i];
        // Adds the view's index to the layer's, so that refusals from the shared checks name both.
        const Where which{where.layer, int(i)};
        if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW) {
            return refuse(XR_ERROR_VALIDATION_FAILURE,
                          which.text() + "of type " + std::to_string(int(view.type)));
        }
        if (Verdict verdict = posed(view.pose, which); verdict.refused()) {
            return verdict;
        }
        if (Verdict verdict = subImage(view.subImage, world, which); verdict.refused()) {
            return verdict;
        }
        // Layer and view go as plain numbers because Where is private to this file, while
        // depthInfo can be called from outside it.
        if (Verdict verdict = depthInfo(view, world, where.layer, i); verdict.refused()) {
            return verdict;
        }
    }
    return {};
}

} // namespace

Verdict depthInfo(const XrCompositionLayerProjectionView& view, const FrameWorld& world,
                  uint32_t layer, uint32_t viewIndex) {
    const XrCompositionLayerDepthInfoKHR* depth = nullptr;
    // Follows the view's next chain to the first depth info and passes over structures of other
    // types without judging them.
    for (auto* item = static_cast<const XrBaseInStructure*>(view.next);
         item != nullptr && depth == nullptr; item = item->next) {
        if (item->type == XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR) {
            depth = reinterpret_cast<const XrCompositionLayerDepthInfoKHR*>(item);
        }
    }
    // Depth info is optional, so a view without it is accepted whether or not the extension is
    // enabled.
    if (depth == nullptr) {
        return {};
    }
    const Where where{layer, int(viewIndex)};
    // Reached only when depth info was found in the chain, which without the extension is itself
    // the error.
    if (!world.depthEnabled) {
        return refuse(XR_ERROR_LAYER_INVALID,
                      where.text() + "depth info without XR_KHR_composition_layer_depth");
    }
    if (Verdict verdict = subImage(depth->subImage, world, where); verdict.refused()) {
        return verdict;
    }
    // The optional can be dereferenced without a test only because subImage above has just refused
    // unknown swapchains. This check must stay after it.
    if (!world.swapchain(depth->subImage.swapchain)->depth) {
        return refuse(XR_ERROR_VALIDATION_FAILURE,
                      where.text() + "depth info names a swapchain not made for depth");
    }
    const auto unitRange = [](float value) {
        return value >= 0.0f && value <= 1.0f; // false for NaN
    };
    // Equal bounds are allowed, so 0.5 to 0.5 passes, while 0.8 to 0.2 is refused although both
    // values lie in the range.
    if (!unitRange(depth->minDepth) || !unitRange(depth->maxDepth) ||
        !(depth->minDepth <= depth->maxDepth)) {
        return refuse(XR_ERROR_VALIDATION_FAILURE, where.text() + "depth range " +
                                                       std::to_string(depth->minDepth) + " to " +
                                                       std::to_string(depth->maxDepth));
    }
    // Only equal values are refused. A nearZ greater than farZ passes, so reversed depth is
    // accepted.
    if (!(depth->nearZ != depth->farZ)) {
        return refuse(XR_ERROR_VALIDATION_FAILURE,
                      where.text() + "nearZ and farZ both " + std::to_string(depth->nearZ));
    }
    return {};
}

Verdict frameEnd(const XrFrameEndInfo* info, const FrameWorld& world) {
    // Has to come first, as everything below reads fields of info.
    if (Verdict verdict = structure(info, XR_TYPE_FRAME_END_INFO, "XrFrameEndInfo");
        verdict.refused()) {
        return verdict;
    }
    // Zero is refused as well as negative times.
    if (info->displayTime <= 0) {
        return refuse(XR_ERROR_TIME_INVALID, "display time " + std::to_string(info->displayTime));
    }
    if (info->environmentBlendMode != world.blendMode) {
        return refuse(XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED,
                      "blend mode " + std::to_string(int(info->environmentBlendMode)));
    }
    // The limit itself is allowed: with a maximum of 16, 16 layers pass and 17 do not.
    if (info->layerCount > world.maxLayerCount) {
        return refuse(XR_ERROR_LAYER_LIMIT_EXCEEDED, std::to_string(info->layerCount) +
                                                         " layers, the limit is " +
                                                         std::to_string(world.maxLayerCount));
    }
    // A null array is fine with a count of 0, since the loop then never reads it. A frame without
    // layers is valid.
    if (info->layerCount > 0 && info->layers == nullptr) {
        return refuse(XR_ERROR_LAYER_INVALID, "no layer array");
    }
    for (uint32_t i = 0; i < info->layerCount; ++i) {
        const XrCompositionLayerBaseHeader* header = info->layers[i];
        const Where where{i};
        if (header == nullptr) {
            return refuse(XR_ERROR_LAYER_INVALID, where.text() + "null");
        }
        // Any bit outside the mask is enough to refuse. The accepted flags are bits 1, 2 and 4, so
        // a value of 8 leaves 8 after masking, and 6 leaves 0.
        if ((header->layerFlags & ~coreLayerFlags) != 0) {
            return refuse(XR_ERROR_VALIDATION_FAILURE,
                          where.text() + "flags " + std::to_string(header->layerFlags));
        }
        // The space belongs to the header all layer types share, so it is checked once here and
        // not in quad or projection.
        if (!world.knowsSpace(header->space)) {
            return refuse(XR_ERROR_HANDLE_INVALID, where.text() + "unknown space");
        }
        Verdict verdict;
        // The type decides which structure the header is the start of, so the cast may only follow
        // the comparison. Types other than these two are refused, not skipped.
        if (header->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            verdict = quad(*reinterpret_cast<const XrCompositionLayerQuad*>(header), world, where);
        } else if (header->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            verdict = projection(*reinterpret_cast<const XrCompositionLayerProjection*>(header),
                                 world, where);
        } else {
            verdict = refuse(XR_ERROR_LAYER_INVALID, where.text() + "type " +
                                                         std::to_string(int(header->type)) +
                                                         " is not supported");
        }
        // The first refusal ends the check, so layers after it are not looked at.
        if (verdict.refused()) {
            return verdict;
        }
    }
    return {};
}

} // namespace rulebook
