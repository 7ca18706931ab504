// OpenXR's rules for projection views and their depth (XR_KHR_composition_layer_depth), as every
// runtime of the tests applies them: each case on both sides of the rule, on a frame of the
// simulator's shape, both eyes in one double-wide swapchain with a depth swapchain beside it (or
// its four views in one four times as wide).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "rulebook/rulebook.h"

namespace {

// Builds a frame that satisfies the rules, spoils one thing in it and checks which result the
// rulebook gives. DepthFrame holds the whole frame together with the FrameWorld that answers for
// its swapchains and space, and the case tables hold small functions that change it. Most cases go
// through rulebook::frameEnd; the one about the chain asks rulebook::depthInfo directly. A new
// frame is built for each case, so no change reaches the next one.
template <class Handle>
Handle handle(uintptr_t id) {
    // The handles are plain numbers in handle form. The code here compares them and never follows
    // them, so no runtime object is needed behind them.
    return reinterpret_cast<Handle>(id);
}

// The numbers are distinct and not 0, since 0 is the null handle. 77, used in the cases below, is
// left out of these so that it is unknown to the world.
const XrSwapchain colour = handle<XrSwapchain>(1);
const XrSwapchain depth = handle<XrSwapchain>(2);
const XrSwapchain depthNeverReleased = handle<XrSwapchain>(3);
const XrSpace local = handle<XrSpace>(9);

// Two views, or the four of XR_VARJO_quad_views, each with its depth.
struct DepthFrame {
    // The frame points into itself: views to depths, projection to views, layers to projection,
    // info to layers. A copy of a DepthFrame would still point into the original, so each one is
    // used where it was built. There are four of each even in stereo, with their types set, so a
    // case may raise the view count to 4 and stay inside the arrays.
    XrCompositionLayerDepthInfoKHR depths[4] = {{XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR},
                                                {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR},
                                                {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR},
                                                {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR}};
    XrCompositionLayerProjectionView views[4] = {{XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                 {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                 {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW},
                                                 {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW}};
    XrCompositionLayerProjection projection{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
    const XrCompositionLayerBaseHeader* layers[1] = {
        reinterpret_cast<const XrCompositionLayerBaseHeader*>(&projection)};
    XrFrameEndInfo info{XR_TYPE_FRAME_END_INFO};
    rulebook::FrameWorld world;

    explicit DepthFrame(uint32_t viewCount = 2) {
        for (uint32_t v = 0; v < viewCount; ++v) {
            // View v takes the 1024 columns from v * 1024, so the last one ends exactly at the
            // right edge. One more is too many: 1025 + 1024 = 2049 in a width of 2048, and 3073 +
            // 1024 = 4097 in 4096.
            const XrRect2Di part{{int32_t(v) * 1024, 0}, {1024, 1024}};
            // The rest of the quaternion is zero from the initialiser, and a length of 0 would be
            // refused; w = 1 makes it the identity.
            views[v].pose.orientation.w = 1.0f;
            views[v].subImage = {colour, part, 0};
            views[v].next = &depths[v];
            depths[v].subImage = {depth, part, 0};
            depths[v].minDepth = 0.0f;
            depths[v].maxDepth = 1.0f;
            depths[v].nearZ = 0.05f;
            depths[v].farZ = 100.0f;
        }
        projection.space = local;
        projection.viewCount = viewCount;
        projection.views = views;
        info.displayTime = 1'000'000;
        info.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
        info.layerCount = 1;
        info.layers = layers;
        // Held apart from projection.viewCount, so a case can change what is submitted while the
        // configuration stays as it was.
        world.viewCount = viewCount;
        world.knowsSpace = [](XrSpace space) {
            return space == local;
        };
        // viewCount is captured by value because the function is called long after the
        // constructor's parameter is gone.
        world.swapchain = [viewCount](XrSwapchain swapchain) {
            // Stays empty for a handle that is not one of the three, which is how the rulebook
            // learns that a swapchain is unknown.
            std::optional<rulebook::SwapchainFacts> facts;
            if (swapchain == colour || swapchain == depth || swapchain == depthNeverReleased) {
                // The two flags come from the handle: the first is false for depthNeverReleased,
                // the second is false for colour, which is what makes colour unfit as a depth
                // swapchain.
                facts =
                    rulebook::SwapchainFacts{viewCount * 1024, 1024, 1,
                                             swapchain != depthNeverReleased, swapchain != colour};
            }
            return facts;
        };
    }
};

struct DepthCase {
    const char* what;
    // A std::function rather than a function pointer, since some of the changes capture the
    // infinity of the test.
    std::function<void(DepthFrame&)> change;
    XrResult expected;
};

} // namespace

TEST(RulebookDepth, aProjectionViewsDepthInfoKeepsToOpenXrsRules) {
    const float infinity = std::numeric_limits<float>::infinity();
    // The near misses matter as much as the refusals. minDepth may equal maxDepth, but nearZ may
    // not equal farZ. Either of those two distances may be infinite, but not both, as they would
    // then be equal. NaN needs its own row because comparisons such as NaN > 1 are false, so
    // looking for values out of range would let it through.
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
             // Both values lie within 0 to 1, so their order is the one rule broken.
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
        DepthFrame frame;
        c.change(frame);
        const rulebook::Verdict verdict = rulebook::frameEnd(&frame.info, frame.world);
        EXPECT_EQ(verdict.code, c.expected) << verdict.why;
    }
}

// A depth info further down the view's chain, behind another structure, is found all the same.
TEST(RulebookDepth, theDepthInfoIsFoundAnywhereInTheViewsChain) {
    DepthFrame frame;
    XrCompositionLayerSpaceWarpInfoFB other{XR_TYPE_COMPOSITION_LAYER_SPACE_WARP_INFO_FB};
    // The chain now runs from the view through the other structure to the depth info, replacing
    // the direct link made by the constructor.
    other.next = &frame.depths[0];
    frame.views[0].next = &other;
    // Equal distances make the depth info invalid on purpose. A view without depth info is
    // accepted, so a search that stopped at the first structure would report success; the failure
    // proves that the info was found and read.
    frame.depths[0].farZ = frame.depths[0].nearZ;
    EXPECT_EQ(rulebook::depthInfo(frame.views[0], frame.world, 0, 0).code,
              XR_ERROR_VALIDATION_FAILURE);
}

namespace {

struct ViewsCase {
    const char* what;
    // Goes to DepthFrame's constructor and sets both the configuration's count and the submitted
    // one, before change is applied.
    uint32_t configurationViews;
    std::function<void(DepthFrame&)> change;
    XrResult expected;
    // The default empty text is a prefix of any reason, so rows that leave it out check the result
    // code alone.
    const char* why = ""; // the start of the refusal's reason
};

} // namespace

// As many views as the session's view configuration has, each of them checked: in the stereo
// configuration and in the four of XR_VARJO_quad_views (a wide and a narrow view for each eye),
// side by side in one swapchain.
TEST(RulebookViews, aProjectionHasTheViewsOfItsConfigurationEachOfThemValid) {
    // The two mismatch rows also check the wording, because other faults give the same code. With
    // four views submitted in stereo, views 2 and 3 have no swapchain or orientation set, and the
    // reason shows that the count was what refused the frame.
    const ViewsCase cases[] = {
        {"two views, stereo", 2, [](DepthFrame&) {}, XR_SUCCESS},
        {"four views, quad views", 4, [](DepthFrame&) {}, XR_SUCCESS},
        {"two views where the configuration has four", 4,
         [](DepthFrame& f) { f.projection.viewCount = 2; }, XR_ERROR_VALIDATION_FAILURE,
         "layer 0: 2 views, the configuration has 4"},
        {"four views where the configuration has two", 2,
         [](DepthFrame& f) { f.projection.viewCount = 4; }, XR_ERROR_VALIDATION_FAILURE,
         "layer 0: 4 views, the configuration has 2"},
        {"no views at all", 4, [](DepthFrame& f) { f.projection.views = nullptr; },
         XR_ERROR_VALIDATION_FAILURE},
        // The focus views are held to the same rules as the context views.
        {"the last focus view of another type", 4,
         [](DepthFrame& f) { f.views[3].type = XR_TYPE_VIEW; }, XR_ERROR_VALIDATION_FAILURE,
         "layer 0: view 3: "},
        {"a focus view's rect past the swapchain's right edge", 4,
         [](DepthFrame& f) { f.views[3].subImage.imageRect.offset.x = 3073; },
         XR_ERROR_SWAPCHAIN_RECT_INVALID},
        {"a focus view's depth rect past its swapchain's right edge", 4,
         [](DepthFrame& f) { f.depths[2].subImage.imageRect.offset.x = 3073; },
         XR_ERROR_SWAPCHAIN_RECT_INVALID},
        {"a focus view's orientation not of length 1", 4,
         [](DepthFrame& f) { f.views[2].pose.orientation.w = 0.5f; }, XR_ERROR_POSE_INVALID},
        {"a focus view of an unknown swapchain", 4,
         [](DepthFrame& f) { f.views[2].subImage.swapchain = handle<XrSwapchain>(77); },
         XR_ERROR_HANDLE_INVALID},
    };
    for (const ViewsCase& c : cases) {
        SCOPED_TRACE(c.what);
        DepthFrame frame(c.configurationViews);
        c.change(frame);
        const rulebook::Verdict verdict = rulebook::frameEnd(&frame.info, frame.world);
        EXPECT_EQ(verdict.code, c.expected) << verdict.why;
        // A search from position 0 that may not move on, so the reason has to begin with the
        // expected text; details after it are free to change.
        EXPECT_EQ(verdict.why.rfind(c.why, 0), 0u) << verdict.why;
    }
}
