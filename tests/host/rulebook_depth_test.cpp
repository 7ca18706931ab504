// OpenXR's rules for depth on projection views (XR_KHR_composition_layer_depth), as every
// runtime of the tests applies them: each case on both sides of the rule, on a frame of the
// simulator's shape, both eyes in one double-wide swapchain with a depth swapchain beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "rulebook/rulebook.h"

namespace {

// Makes a handle out of a plain number. The handles serve as labels to compare and stand for no
// runtime object, so they must not be handed to a real OpenXR call.
template <class Handle>
Handle handle(uintptr_t id) {
    return reinterpret_cast<Handle>(id);
}

const XrSwapchain colour = handle<XrSwapchain>(1);
const XrSwapchain depth = handle<XrSwapchain>(2);
// Differs from depth in one fact only: the world below reports that no image of it was ever
// released.
const XrSwapchain depthNeverReleased = handle<XrSwapchain>(3);
const XrSpace local = handle<XrSpace>(9);

// A complete, valid frame that a case then spoils in one place. The members point at each other:
// info to layers, layers to projection, projection to views, and views to depths. A copy would
// still point into the original, so build a new one for each use and keep it where it is.
struct DepthFrame {
    XrCompositionLayerDepthInfoKHR depths[2] = {{XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR},
                                                {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR}};
    XrCompositionLayerProjectionView views[2] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                 {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
    XrCompositionLayerProjection projection{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    const XrCompositionLayerBaseHeader* layers[1] = {
        reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection)};
    XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};
    // The defaults of the world have depth enabled, as the untouched frame passes and the case
    // that sets depthEnabled to false fails.
    rulebook::FrameWorld world;

    DepthFrame() {
        for (int eye = 0; eye < 2; ++eye) {
            // The left eye takes columns 0 to 1023 and the right eye 1024 to 2047, which together
            // fill the 2048 wide swapchain exactly. Colour and depth use the same rect.
            const XrRect2Di half{{eye * 1024, 0}, {1024, 1024}};
            // The rest of the pose is zero, and an all-zero quaternion is no rotation; w = 1 makes
            // it the identity.
            views[eye].pose.orientation.w = 1.0f;
            views[eye].subImage = {colour, half, 0};
            // The depth info is not a layer of its own: it reaches the rulebook through the next
            // chain of its view.
            views[eye].next = &depths[eye];
            depths[eye].subImage = {depth, half, 0};
            depths[eye].minDepth = 0.0f;
            depths[eye].maxDepth = 1.0f;
            depths[eye].nearZ = 0.05f;
            depths[eye].farZ = 100.0f;
        }
        projection.space = local;
        projection.viewCount = 2;
        projection.views = views;
        // Any positive time would do, as zero is not a valid XrTime.
        info.displayTime = 1'000'000;
        info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
        info.layerCount = 1;
        info.layers = layers;
        world.knowsSpace = [](XrSpace space) {
            return space == local;
        };
        world.swapchain = [](XrSwapchain swapchain) {
            // Stays empty for a handle that is not one of the three, which is how the case with
            // handle 77 comes to be refused as an invalid handle.
            std::optional<rulebook::SwapchainFacts> facts;
            if (swapchain == colour || swapchain == depth || swapchain == depthNeverReleased) {
                // Width, height and array size are the same for all three. The first flag is false
                // only for the swapchain without a released image, the second only for the colour
                // swapchain.
                facts = rulebook::SwapchainFacts{2048, 1024, 1, swapchain != depthNeverReleased,
                                                 swapchain != colour};
            }
            return facts;
        };
    }
};

struct DepthCase {
    const char* what;
    // A std::function rather than a plain function pointer, since some of the lambdas capture
    // infinity.
    std::function<void(DepthFrame&)> change;
    XrResult expected;
};

} // namespace

TEST(RulebookDepth, aProjectionViewsDepthInfoKeepsToOpenXrsRules) {
    const float infinity = std::numeric_limits<float>::infinity();
    // Each case departs from the valid frame just far enough to meet one rule. An x offset of 1025
    // puts the right edge at 1025 + 1024 = 2049, one column past 2048. Swapping nearZ and farZ is
    // allowed, but equal values are not, and two infinities compare equal. NaN makes every ordered
    // comparison false, so a check written only as "maxDepth above 1" would let it through.
    const DepthCase cases[] = {
        {"as the simulator submits", [](DepthFrame&) {}, XR_SUCCESS},
        {"no depth info", [](DepthFrame& f) { f.views[0].next = f.views[1].next = nullptr; },
         XR_SUCCESS},
        {"reversed depth, nearZ beyond farZ",
         [](DepthFrame& f) { std::swap(f.depths[1].nearZ, f.depths[1].farZ); }, XR_SUCCESS},
        {"farZ infinite", [&](DepthFrame& f) { f.depths[0].farZ = infinity; }, XR_SUCCESS},
        {"nearZ infinite", [&](DepthFrame& f) { f.depths[0].nearZ = infinity; }, XR_SUCCESS},
        {"a narrow range",
         [](DepthFrame& f) { f.depths[0].minDepth = f.depths[0].maxDepth = 0.5f; }, XR_SUCCESS},
        {"the extension not enabled", [](DepthFrame& f) { f.world.depthEnabled = false; },
         XR_ERROR_LAYER_INVALID},
        {"the colour swapchain as depth",
         [](DepthFrame& f) { f.depths[1].subImage.swapchain = colour; },
         XR_ERROR_VALIDATION_FAILURE},
        {"an unknown swapchain",
         [](DepthFrame& f) { f.depths[0].subImage.swapchain = handle<XrSwapchain>(77); },
         XR_ERROR_HANDLE_INVALID},
        {"a depth swapchain with no image released",
         [](DepthFrame& f) { f.depths[0].subImage.swapchain = depthNeverReleased; },
         XR_ERROR_LAYER_INVALID},
        {"a rect past the swapchain's right edge",
         [](DepthFrame& f) { f.depths[1].subImage.imageRect.offset.x = 1025; },
         XR_ERROR_SWAPCHAIN_RECT_INVALID},
        {"a rect of no width",
         [](DepthFrame& f) { f.depths[0].subImage.imageRect.extent.width = 0; },
         XR_ERROR_SWAPCHAIN_RECT_INVALID},
        {"minDepth below 0", [](DepthFrame& f) { f.depths[0].minDepth = -0.01f; },
         XR_ERROR_VALIDATION_FAILURE},
        {"maxDepth above 1", [](DepthFrame& f) { f.depths[1].maxDepth = 1.01f; },
         XR_ERROR_VALIDATION_FAILURE},
        {"minDepth above maxDepth",
         [](DepthFrame& f) {
             // Both values lie within 0 to 1, so only their order can be refused.
             f.depths[0].minDepth = 0.6f;
             f.depths[0].maxDepth = 0.5f;
         },
         XR_ERROR_VALIDATION_FAILURE},
        {"a depth that is not a number",
         [](DepthFrame& f) { f.depths[0].maxDepth = std::nanf(""); }, XR_ERROR_VALIDATION_FAILURE},
        {"nearZ equal to farZ", [](DepthFrame& f) { f.depths[1].nearZ = f.depths[1].farZ = 1.0f; },
         XR_ERROR_VALIDATION_FAILURE},
        {"both infinite", [&](DepthFrame& f) { f.depths[0].nearZ = f.depths[0].farZ = infinity; },
         XR_ERROR_VALIDATION_FAILURE},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh frame for each case, so that one change cannot leak into the next.
        DepthFrame frame;
        c.change(frame);
        // Goes through the check of the whole frame, so the rest of the frame has to be valid for
        // the depth rule to decide the result.
        const rulebook::Verdict verdict = rulebook::frameEnd(&frame.info, frame.world);
        EXPECT_EQ(verdict.code, c.expected) << verdict.why;
    }
}

// A depth info further down the view's chain, behind another structure, is found all the same.
TEST(RulebookDepth, theDepthInfoIsFoundAnywhereInTheViewsChain) {
    DepthFrame frame;
    XrCompositionLayerSpaceWarpInfoFB other{XR_TYPE_COMPOSITION_LAYER_SPACE_WARP_INFO_FB};
    // The chain is now view, other, depth info. It holds raw pointers, so other and frame must
    // both live until the call below.
    other.next = &frame.depths[0];
    frame.views[0].next = &other;
    // Makes the depth info break a rule. A search that stopped at the first structure would find
    // no depth info, which is allowed, and would report success.
    frame.depths[0].farZ = frame.depths[0].nearZ;
    // Asks the depth rule directly for one view, so no other check of the frame can produce the
    // error.
    EXPECT_EQ(rulebook::depthInfo(frame.views[0], frame.world, 0, 0).code,
              XR_ERROR_VALIDATION_FAILURE);
}
