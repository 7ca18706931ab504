// The frame hooks: the panels appended after the simulator's layers, the injection lines, and
// the policy for failed submissions.
#include <cmath>
#include <cstring>

#include "host/harness.h"
#include "support/regions.h"

class Frames : public LayerHarness {
protected:
    void SetUp() override { start(); }
    std::string id(const void* handle) { return std::to_string(ScriptedRuntime::id(handle)); }
};

TEST_F(Frames, theFirstFrameCarriesNoPanelAndTheSecondBothAfterTheSimulatorsLayers) {
    ASSERT_EQ(frame(3), XR_SUCCESS);
    EXPECT_EQ(lastFrame().address, &application.info)
        << "nothing to add: the simulator's own frame";
    ASSERT_EQ(frame(3), XR_SUCCESS);
    const SubmittedFrame& submitted = lastFrame();
    EXPECT_NE(submitted.address, &application.info);
    ASSERT_EQ(submitted.layers.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(submitted.layers[i].address, application.pointers[i])
            << "in the simulator's order";
    }
    EXPECT_EQ(submitted.info.displayTime, application.info.displayTime);
    EXPECT_EQ(submitted.info.environmentBlendMode, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);
    EXPECT_EQ(submitted.info.next, nullptr);
    EXPECT_EQ(application.info.layerCount, 3u) << "the simulator's structure is never written";

    const XrCompositionLayerQuad& main = submitted.layers[3].quad;
    const XrCompositionLayerQuad& inputs = submitted.layers[4].quad;
    EXPECT_EQ(main.subImage.swapchain, panel(panelMain).swapchain);
    EXPECT_EQ(inputs.subImage.swapchain, panel(panelInputs).swapchain);
    EXPECT_EQ(main.type, XR_TYPE_COMPOSITION_LAYER_QUAD);
    EXPECT_EQ(main.next, nullptr);
    EXPECT_EQ(main.layerFlags, 0u);
    EXPECT_EQ(main.space, layerState.localSpace);
    EXPECT_EQ(main.eyeVisibility, XR_EYE_VISIBILITY_BOTH);
    EXPECT_EQ(main.subImage.imageRect.offset.x, 0);
    EXPECT_EQ(main.subImage.imageRect.extent.width, 800);
    EXPECT_EQ(main.subImage.imageRect.extent.height, 450);
    EXPECT_EQ(main.subImage.imageArrayIndex, 0u);
    EXPECT_EQ(main.pose.position.y, -0.12f);
    EXPECT_EQ(inputs.pose.position.y, -0.12f);
    EXPECT_EQ(main.pose.orientation.x, -0.069756f);
    EXPECT_EQ(main.size.width, 0.5f);
    EXPECT_EQ(main.size.height, 0.28125f);
}

// The simulator's projection: both eyes in one swapchain twice as wide, told apart by their
// rects, and a depth info on each view. The runtime reads the views and their depth chain where
// the simulator wrote them, unchanged, with the two quads after.
TEST_F(Frames, theSimulatorsDepthChainAndDoubleWideViewsReachTheRuntimeUnchanged) {
    application.swapchain = runtime.createAppSwapchain(session, 2048, 1024);
    const XrSwapchain depth = runtime.createAppSwapchain(
        session, 2048, 1024, XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    XrCompositionLayerDepthInfoKHR depths[2] = {{XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR},
                                                {XR_TYPE_COMPOSITION_LAYER_DEPTH_INFO_KHR}};
    auto end = reinterpret_cast<PFN_xrEndFrame>(lookup("xrEndFrame", instance));
    for (int round = 0; round < 2; ++round) { // the first frame carries no panel
        frame();
        const XrFrameEndInfo& info =
            application.build(1, runtime.nextDisplayTime - runtime.framePeriod);
        for (int eye = 0; eye < 2; ++eye) {
            const XrRect2Di half{{eye * 1024, 0}, {1024, 1024}};
            application.views[eye].subImage.imageRect = half;
            application.views[eye].next = &depths[eye];
            depths[eye].subImage = {depth, half, 0};
            depths[eye].maxDepth = 1.0f;
            depths[eye].nearZ = 20000.0f;
            depths[eye].farZ = 0.05f;
        }
        ASSERT_EQ(end(session, &info), XR_SUCCESS);
    }
    const SubmittedFrame& submitted = lastFrame();
    ASSERT_EQ(submitted.layers.size(), 3u);
    EXPECT_EQ(submitted.layers[0].address, application.pointers[0]);
    ASSERT_EQ(submitted.layers[0].views.size(), 2u);
    for (int eye = 0; eye < 2; ++eye) {
        EXPECT_EQ(std::memcmp(&submitted.layers[0].views[size_t(eye)], &application.views[eye],
                              sizeof application.views[eye]),
                  0);
        EXPECT_EQ(submitted.layers[0].views[size_t(eye)].next, &depths[eye]);
    }
    EXPECT_EQ(submitted.quads().size(), 2u);
    EXPECT_EQ(submitted.layers[1].type, XR_TYPE_COMPOSITION_LAYER_QUAD);
}

TEST_F(Frames, aFrameWithoutLayersOfItsOwnPassesThroughUntouched) {
    frame();
    const uint64_t counted = layerState.frameCounter;
    const size_t calls = runtime.calls.size();
    ASSERT_EQ(frame(0), XR_SUCCESS);
    EXPECT_EQ(lastFrame().address, &application.info);
    EXPECT_EQ(layerState.frameCounter, counted + 1);
    EXPECT_EQ(runtime.calls.size(), calls + 2) << "xrWaitFrame and xrEndFrame only";
    EXPECT_EQ(panel(panelMain).injectCount, 0u);
}

TEST_F(Frames, withTheOverlayDownFramesPassThroughAndAreNotCounted) {
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    ASSERT_EQ(createSession(Binding::none), XR_SUCCESS);
    ASSERT_EQ(frame(), XR_SUCCESS);
    EXPECT_EQ(lastFrame().address, &application.info);
    EXPECT_EQ(layerState.frameCounter, 0u);
}

TEST_F(Frames, withBothPanelsHiddenTheSimulatorsFrameGoesOnAndFailuresAreNotCounted) {
    frame();
    panel(panelMain).visible = false;
    panel(panelInputs).visible = false;
    runtime.fail("xrEndFrame", XR_ERROR_SESSION_LOST);
    const size_t mark = logMark();
    EXPECT_EQ(frame(), XR_ERROR_SESSION_LOST);
    EXPECT_EQ(lastFrame().address, &application.info);
    EXPECT_EQ(endFrameFailureCount.load(), 0);
    EXPECT_EQ(logSince(mark), lines({}));
}

// After each heartbeat, the layer's own cost over the frames since the last one.
TEST_F(Frames, eightInjectLinesThenAHeartbeatEvery900) {
    machine().counterStep = 20; // 2 us a frame, at the counter's 10 MHz
    frames(9);
    const std::vector<std::string> injects = [&] {
        std::vector<std::string> found;
        for (const std::string& line : log()) {
            if (line.rfind("INJECT[0]", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }();
    ASSERT_EQ(injects.size(), 8u);
    EXPECT_EQ(injects[0],
              "INJECT[0] #1 layers=2 tex=800x450 mode=0 pos(0.040000,-0.120000,-0.550000)");
    EXPECT_EQ(injects[7],
              "INJECT[0] #8 layers=2 tex=800x450 mode=0 pos(0.040000,-0.120000,-0.550000)");
    EXPECT_EQ(lastLine("INJECT[1] #1"),
              "INJECT[1] #1 layers=3 tex=800x450 mode=0 pos(0.560000,-0.120000,-0.550000)");
    frames(900 - 9);
    EXPECT_EQ(lastLine("HEARTBEAT"), "");
    frame();
    EXPECT_EQ(logSince(logMark() - 3),
              lines({"HEARTBEAT[0]: inyectados=900 endFrames=901",
                     "HEARTBEAT[1]: inyectados=900 endFrames=901",
                     "COSTE: 901 frames, por frame mediana 2.000000 us, p99 2.000000 us, maximo "
                     "2.000000 us; imagenes tomadas 0."}));
    frames(900);
    EXPECT_EQ(lastLine("HEARTBEAT[1]"), "HEARTBEAT[1]: inyectados=1800 endFrames=1801");
    EXPECT_EQ(lastLine("COSTE"), "COSTE: 900 frames, por frame mediana 2.000000 us, p99 2.000000 "
                                 "us, maximo 2.000000 us; imagenes tomadas 0.");
}

// Frames the runtime refuses for the panels' quads alone: the application's own layers, sent
// again in the same frame, are shown, and the refusals count against the panels.
TEST_F(Frames, fifteenFailedSubmissionsWarnAndTheSixteenthHidesBothPanels) {
    frame();
    runtime.refuseFramesWithPanels(XR_ERROR_RUNTIME_FAILURE, 16);
    for (int i = 1; i <= 15; ++i) {
        EXPECT_EQ(frame(), XR_SUCCESS) << "the application's frame is shown";
        EXPECT_EQ(lastFrame().address, &application.info);
        EXPECT_EQ(lastFrame().result, XR_SUCCESS);
    }
    EXPECT_EQ(log().back(), "AVISO: xrEndFrame fallo transitorio (codigo -2), reintentando...");
    EXPECT_TRUE(panel(panelMain).visible);
    EXPECT_EQ(frame(), XR_SUCCESS);
    EXPECT_EQ(log().back(), "xrEndFrame fallo repetido (codigo -2): overlays DESACTIVADOS "
                            "(Ctrl+Shift+P/I para reintentar).");
    EXPECT_FALSE(panel(panelMain).visible);
    EXPECT_FALSE(panel(panelInputs).visible);
    EXPECT_EQ(frame(), XR_SUCCESS);
    EXPECT_EQ(lastFrame().address, &application.info);
    EXPECT_EQ(endFrameFailureCount.load(), 16);
}

// The failed submissions are counted over the process's life: a session that ends keeps its
// count for the next.
struct FailureEdge {
    int firstSession, secondSession; // failed submissions with panels in each
    bool hidden;                     // both panels hidden at the end
};

TEST_F(Frames, theSixteenthFailedSubmissionHidesThePanelsAlsoAcrossTwoSessions) {
    for (const FailureEdge edge :
         {FailureEdge{0, 15, false}, {0, 16, true}, {14, 1, false}, {15, 1, true}}) {
        SCOPED_TRACE(std::to_string(edge.firstSession) + " then " +
                     std::to_string(edge.secondSession));
        endFrameFailureCount = 0;
        const size_t mark = logMark();
        frame();
        runtime.refuseFramesWithPanels(XR_ERROR_RUNTIME_FAILURE, edge.firstSession);
        frames(edge.firstSession);
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        ASSERT_EQ(createSession(), XR_SUCCESS);
        frame();
        runtime.refuseFramesWithPanels(XR_ERROR_RUNTIME_FAILURE, edge.secondSession);
        frames(edge.secondSession);
        EXPECT_EQ(!panel(panelMain).visible && !panel(panelInputs).visible, edge.hidden);
        const std::vector<std::string> events = eventsSince(mark);
        EXPECT_EQ(events.back().rfind("xrEndFrame fallo repetido", 0) == 0, edge.hidden)
            << events.back();
        ASSERT_EQ(destroySession(), XR_SUCCESS);
        ASSERT_EQ(createSession(), XR_SUCCESS);
        runtime.faults.clear();
    }
}

// A frame refused with the panels and again without them was refused for the application's
// own sake: the application gets its answer, which does not count toward hiding the panels and
// is said once for each code in a session.
TEST_F(Frames, failuresThePanelsCannotCauseAreLeftOutOfTheCount) {
    frame();
    for (const XrResult notOurs :
         {XR_ERROR_TIME_INVALID, XR_ERROR_SESSION_NOT_RUNNING, XR_ERROR_CALL_ORDER_INVALID,
          XR_ERROR_SESSION_LOST, XR_ERROR_INSTANCE_LOST, XR_ERROR_VALIDATION_FAILURE,
          XR_ERROR_LAYER_INVALID, XR_ERROR_SWAPCHAIN_RECT_INVALID, XR_ERROR_POSE_INVALID}) {
        SCOPED_TRACE(notOurs);
        const size_t mark = logMark();
        runtime.fail("xrEndFrame", notOurs, 2 * 20); // with the panels, then without
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(frame(), notOurs);
        }
        EXPECT_EQ(eventsSince(mark),
                  std::vector<std::string>{"AVISO: xrEndFrame fallo (codigo " +
                                           std::to_string(int(notOurs)) +
                                           ") por una causa ajena a los paneles; no cuenta para "
                                           "ocultarlos."});
        EXPECT_TRUE(panel(panelMain).visible && panel(panelInputs).visible);
        EXPECT_EQ(endFrameFailureCount.load(), 0);
    }
    runtime.fail("xrEndFrame", XR_ERROR_RUNTIME_FAILURE);
    frame();
    EXPECT_EQ(endFrameFailureCount.load(), 1) << "one the panels may have caused counts";
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frame();
    runtime.fail("xrEndFrame", XR_ERROR_TIME_INVALID, 2);
    const size_t mark = logMark();
    frame();
    EXPECT_EQ(eventsSince(mark), lines({"AVISO: xrEndFrame fallo (codigo -30) por una causa ajena "
                                        "a los paneles; no cuenta para ocultarlos."}))
        << "said again in the next session";
}

// Refused with the panels for one reason and without them for another: the application gets
// the answer its own layers had, as it would without the layer.
TEST_F(Frames, theApplicationGetsTheAnswerItsOwnLayersHad) {
    frame();
    runtime.refuseFramesWithPanels(XR_ERROR_SWAPCHAIN_RECT_INVALID);
    runtime.fail("xrEndFrame", XR_ERROR_LAYER_INVALID);
    EXPECT_EQ(frame(), XR_ERROR_LAYER_INVALID);
    EXPECT_EQ(runtime.frames.end()[-2].result, XR_ERROR_SWAPCHAIN_RECT_INVALID);
    EXPECT_EQ(endFrameFailureCount.load(), 0);
    EXPECT_EQ(lastEvent(), "AVISO: xrEndFrame fallo (codigo -23) por una causa ajena a los "
                           "paneles; no cuenta para ocultarlos.");
}

// A runtime that ends a refused frame all the same answers the application's layers, sent
// again, with XR_ERROR_CALL_ORDER_INVALID: the first answer stands and counts as it always did,
// only where the panels may have caused it. The frames after it are not disturbed.
TEST_F(Frames, onARuntimeThatEndsARefusedFrameTheFirstAnswerStandsAndCountsAsBefore) {
    runtime.endsRefusedFrames = true;
    frame();
    runtime.refuseFramesWithPanels(XR_ERROR_RUNTIME_FAILURE);
    EXPECT_EQ(frame(), XR_ERROR_RUNTIME_FAILURE);
    EXPECT_EQ(lastFrame().address, &application.info) << "the application's layers were tried";
    EXPECT_EQ(lastFrame().result, XR_ERROR_CALL_ORDER_INVALID);
    EXPECT_EQ(endFrameFailureCount.load(), 1);
    EXPECT_EQ(lastEvent(), "AVISO: xrEndFrame fallo transitorio (codigo -2), reintentando...");
    runtime.refuseFramesWithPanels(XR_ERROR_TIME_INVALID);
    EXPECT_EQ(frame(), XR_ERROR_TIME_INVALID);
    EXPECT_EQ(endFrameFailureCount.load(), 1);
    EXPECT_EQ(lastEvent(), "AVISO: xrEndFrame fallo (codigo -30) por una causa ajena a los "
                           "paneles; no cuenta para ocultarlos.");
    EXPECT_EQ(frame(), XR_SUCCESS);
    EXPECT_EQ(lastFrame().quads().size(), 2u);
    EXPECT_EQ(lastFrame().result, XR_SUCCESS);
}

// A runtime that refuses a frame within the limit it stated (counting a layer of its own): the
// application's 14 layers, sent again alone, are shown, so it loses no frame, and from then on
// the panels keep one layer below.
TEST_F(Frames, aRuntimeThatTakesFewerLayersThanItSaysLosesTheApplicationNoFrame) {
    runtime.ownLayersCounted = 1;
    frame(14);
    const size_t mark = logMark();
    EXPECT_EQ(frame(14), XR_SUCCESS) << "14 and both panels, 16, refused; the 14 alone shown";
    EXPECT_EQ(runtime.frames.end()[-2].result, XR_ERROR_LAYER_LIMIT_EXCEEDED);
    EXPECT_EQ(runtime.frames.end()[-2].info.layerCount, 16u);
    EXPECT_EQ(lastFrame().address, &application.info);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(frame(14), XR_SUCCESS);
        EXPECT_EQ(lastFrame().quads().size(), 1u) << "Main alone";
    }
    EXPECT_EQ(eventsSince(mark),
              lines({"AVISO: el runtime rechazo un frame de 16 capas aunque admite 16; desde "
                     "ahora se usan 15.",
                     "AVISO: xrEndFrame fallo transitorio (codigo -24), reintentando...",
                     "AVISO: Panel[1] omitido: el runtime admite 15 capas por frame."}));
    EXPECT_EQ(endFrameFailureCount.load(), 1);
}

// SteamVR 2.14.5 predicts a negative display time now and then: the head is never looked for
// at such a time, nor at 0, which is no time either, and the last good one stays.
TEST_F(Frames, aPredictedTimeThatIsNotPositiveIsNotKept) {
    frame();
    for (const XrTime bad : {XrTime(-5'000'000), XrTime(0)}) {
        SCOPED_TRACE(bad);
        const XrTime good = layerState.predictedDisplayTime;
        runtime.nextDisplayTime = bad;
        auto wait = reinterpret_cast<PFN_xrWaitFrame>(lookup("xrWaitFrame", instance));
        XrFrameWaitInfo info{XR_TYPE_FRAME_WAIT_INFO};
        XrFrameState state{XR_TYPE_FRAME_STATE};
        ASSERT_EQ(wait(session, &info, &state), XR_SUCCESS);
        EXPECT_EQ(state.predictedDisplayTime, bad) << "handed on as the runtime gave it";
        EXPECT_EQ(layerState.predictedDisplayTime, good);
        runtime.nextDisplayTime = good + runtime.framePeriod;
        const size_t mark = logMark();
        // A recentre looks for the head at once, in this frame, at the last good time.
        press({vk::control, vk::shift, 'C'});
        endFrameOnly();
        release({'C'});
        const std::vector<std::string> events = eventsSince(mark);
        EXPECT_NE(std::find(events.begin(), events.end(),
                            "RECENTER[0] -> panel activado y recentrado frente al piloto."),
                  events.end());
        frame();
        release({vk::control, vk::shift});
        frame();
    }
}

TEST_F(Frames, aSubmissionThatSucceedsWithACodeReturnsIt) {
    frame();
    runtime.fail("xrEndFrame", XR_SESSION_LOSS_PENDING);
    EXPECT_EQ(frame(), XR_SESSION_LOSS_PENDING);
    EXPECT_EQ(endFrameFailureCount.load(), 0);
}

// A success code from an image call means the call did its work: the panel goes on as usual.
TEST_F(Frames, anImageCallThatSucceedsWithACodeKeepsThePanel) {
    frame();
    for (const char* call :
         {"xrAcquireSwapchainImage", "xrWaitSwapchainImage", "xrReleaseSwapchainImage"}) {
        SCOPED_TRACE(call);
        runtime.fail(call, XR_SESSION_LOSS_PENDING);
        EXPECT_EQ(frame(), XR_SUCCESS);
        EXPECT_NE(lastQuad(panelMain), nullptr);
        EXPECT_EQ(runtime.faultsInjected, 1);
        runtime.faultsInjected = 0;
    }
}

TEST_F(Frames, aPanelWhoseImageIsRefusedSitsOutThatFrameAndItIsSaidOnce) {
    frame();
    const size_t mark = logMark();
    runtime.fail("xrAcquireSwapchainImage", XR_ERROR_RUNTIME_FAILURE);
    frame();
    EXPECT_EQ(lastQuad(panelMain), nullptr);
    EXPECT_NE(lastQuad(panelInputs), nullptr);
    EXPECT_EQ(panel(panelMain).injectCount, 0u);
    EXPECT_EQ(panel(panelInputs).injectCount, 1u);
    EXPECT_EQ(eventsSince(mark), lines({"AVISO: el runtime rechazo xrAcquireSwapchainImage (codigo "
                                        "-2); se reintenta en el proximo frame."}));
    runtime.fail("xrAcquireSwapchainImage", XR_ERROR_RUNTIME_FAILURE, 1, 1); // Inputs', later
    frames(2);
    EXPECT_EQ(eventsSince(mark).size(), 1u) << "the same refusal again says nothing more";
    EXPECT_EQ(lastFrame().quads().size(), 2u);
}

// A wait that times out or fails leaves its image acquired and not waited for: the panel sits
// the frame out without releasing it, and the next frame waits for the same image again.
TEST_F(Frames, aWaitThatTimesOutOrFailsIsWaitedAgainNextFrameWithoutARelease) {
    frame();
    for (const XrResult outcome : {XR_TIMEOUT_EXPIRED, XR_ERROR_RUNTIME_FAILURE}) {
        SCOPED_TRACE(outcome);
        runtime.fail("xrWaitSwapchainImage", outcome);
        runtime.calls.clear();
        const size_t mark = logMark();
        frame();
        const std::string main = id(panel(panelMain).swapchain);
        EXPECT_EQ(lastQuad(panelMain), nullptr) << "the panel sits the frame out";
        EXPECT_NE(lastQuad(panelInputs), nullptr);
        EXPECT_EQ(runtime.callsNamed("xrReleaseSwapchainImage").size(), 1u) << "Inputs' only";
        EXPECT_EQ(eventsSince(mark),
                  outcome == XR_TIMEOUT_EXPIRED
                      ? lines({})
                      : lines({"AVISO: el runtime rechazo xrWaitSwapchainImage (codigo -2); se "
                               "reintenta en el proximo frame."}))
            << "a time-out silently, a refusal once";
        runtime.calls.clear();
        const uint64_t injected = panel(panelMain).injectCount;
        frame();
        EXPECT_NE(lastQuad(panelMain), nullptr);
        EXPECT_EQ(runtime.callsOn({main}),
                  lines({("xrWaitSwapchainImage(#" + main + ")").c_str(),
                         ("xrReleaseSwapchainImage(#" + main + ")").c_str()}));
        EXPECT_EQ(panel(panelMain).injectCount, injected + 1);
    }
}

// More failed waits in a row than the swapchain has images: each frame waits for the one image
// again, so no image is lost and the panel comes back once the runtime recovers.
TEST_F(Frames, aPanelOutlastsMoreFailedWaitsThanItsSwapchainHasImages) {
    frame();
    runtime.calls.clear();
    runtime.fail("xrWaitSwapchainImage", XR_ERROR_RUNTIME_FAILURE, 9);
    for (int i = 0; i < 4; ++i) { // Main's wait, then Inputs', fails in each
        frame();
        EXPECT_EQ(lastFrame().quads().size(), 0u);
    }
    frame(); // the ninth failure is Main's
    EXPECT_EQ(lastQuad(panelMain), nullptr);
    EXPECT_NE(lastQuad(panelInputs), nullptr);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(frame(), XR_SUCCESS);
        EXPECT_EQ(lastFrame().quads().size(), 2u) << "frame " << i << " after the failures";
    }
    // One image per panel through all the failures; Main's is still that one in the first frame
    // after them, and from then on each panel takes a new image every frame.
    EXPECT_EQ(runtime.callsNamed("xrAcquireSwapchainImage").size(), 2u + 1u + 5u * 2u);
}

TEST_F(Frames, aPendingImageDiesWithItsSwapchain) {
    frame();
    runtime.fail("xrWaitSwapchainImage", XR_TIMEOUT_EXPIRED);
    frame();
    const std::string pending = id(panel(panelMain).swapchain);
    ASSERT_TRUE(recreateSwapchain(panelMain, 640, 360)); // the picture changed size meanwhile
    runtime.calls.clear();
    frames(2); // the new swapchain sits one frame out
    const std::string fresh = id(panel(panelMain).swapchain);
    EXPECT_EQ(runtime.callsOn({fresh, pending}),
              lines({("xrAcquireSwapchainImage(#" + fresh + ")").c_str(),
                     ("xrWaitSwapchainImage(#" + fresh + ")").c_str(),
                     ("xrReleaseSwapchainImage(#" + fresh + ")").c_str()}))
        << "the new swapchain starts with an image of its own; the old one is left alone";
    EXPECT_NE(lastQuad(panelMain), nullptr);
}

// A wait for a panel's image holds the simulator's frame, so it asks at most 5 ms.
TEST_F(Frames, everyImageWaitAsksFiveMilliseconds) {
    runtime.fail("xrWaitSwapchainImage", XR_TIMEOUT_EXPIRED, 1, 3);
    frames(6);
    for (PanelId id : {panelMain, panelInputs}) {
        const rulebook::SwapchainImages& images =
            runtime.object(ScriptedRuntime::id(panel(id).swapchain))->swapchain.images;
        EXPECT_EQ(images.waits, 5u) << "one a frame, and one again after the time-out";
        EXPECT_EQ(images.timeoutsAsked, std::vector<XrDuration>{5'000'000}) << id;
    }
}

TEST_F(Frames, everyImageReceivesTheSamePictureWhileItDoesNotChange) {
    frames(4);
    const std::vector<ID3D11Texture2D*> textures = runtime.texturesOf(panel(panelMain).swapchain);
    ASSERT_EQ(textures.size(), 3u);
    for (ID3D11Texture2D* texture : textures) {
        const auto& record = machine().textures.at(texture);
        EXPECT_EQ(record.writes, 1);
        EXPECT_EQ(platform::host::textureRows(record), panel(panelMain).pixels)
            << "the placeholder";
    }
}

TEST_F(Frames, aDegenerateOrientationIsShownAheadOfTheEyes) {
    frame();
    panel(panelMain).pose = {{0, 0, 0, 0}, {5, 5, 5}};
    panel(panelInputs).pose.orientation = {0, 0, 0, 0.03f};
    frame();
    const XrCompositionLayerQuad* main = lastQuad(panelMain);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->pose.orientation.w, 1.0f);
    // Where a recentre with the head at the origin puts them, side by side.
    EXPECT_FLOAT_EQ(main->pose.position.x, -0.25f);
    EXPECT_EQ(main->pose.position.y, -0.08f);
    EXPECT_EQ(main->pose.position.z, -0.65f);
    EXPECT_FLOAT_EQ(lastQuad(panelInputs)->pose.position.x, 0.27f);
    EXPECT_EQ(lastLine("INJECT[0] #1"),
              "INJECT[0] #1 layers=2 tex=800x450 mode=0 pos(-0.250000,-0.080000,-0.650000)");
    panel(panelMain).pose = panel(panelMain).defaultPose;
    panel(panelInputs).pose = panel(panelInputs).defaultPose;
}

// Turns in edit mode and the car's pose carry any error of length along; the runtime refuses an
// orientation that is not of length 1 within 1%, so every quad is made a unit quaternion.
TEST_F(Frames, everyQuadReachesTheRuntimeAsAUnitQuaternion) {
    frame();
    panel(panelMain).pose.orientation = {0, 0.5f, 0, 0.82f};  // length 0.96
    panel(panelInputs).pose.orientation = {0.3f, 0, 0, 1.0f}; // length 1.04
    frame();
    for (PanelId id : {panelMain, panelInputs}) {
        ASSERT_NE(lastQuad(id), nullptr);
        EXPECT_TRUE(rulebook::isUnitQuaternion(lastQuad(id)->pose.orientation)) << id;
    }
    EXPECT_NEAR(lastQuad(panelMain)->pose.orientation.y, 0.5f / std::sqrt(0.25f + 0.82f * 0.82f),
                1e-6f)
        << "the same turn";
    // Fixed to the car, with a fix orientation and a car-relative one each a little off.
    panel(panelMain).anchorMode = AnchorMode::car;
    panel(panelMain).hasCarPoseAtFix = true;
    panel(panelMain).carPoseAtFix = {{0, 0, 0, 1.02f}, {0, 0, 0}};
    panel(panelMain).poseInCar = {{0, 0, 0, 0.99f}, {0, 0, -0.5f}};
    frame();
    EXPECT_TRUE(rulebook::isUnitQuaternion(lastQuad(panelMain)->pose.orientation));
    for (PanelId id : {panelMain, panelInputs}) {
        panel(id).anchorMode = AnchorMode::world;
        panel(id).hasCarPoseAtFix = false;
        panel(id).pose = panel(id).defaultPose;
    }
}

struct ScaleCase {
    float scale;
    uint32_t width, height;
    float quadWidth, quadHeight;
};

TEST_F(Frames, theQuadKeepsThePicturesAspectAtItsScale) {
    frame();
    for (const ScaleCase c : {ScaleCase{0.19f, 800, 450, 0.325f, 0.1828125f},
                              {0.2f, 800, 450, 0.1f, 0.05625f},
                              {1.0f, 1024, 600, 0.5f, 0.29296875f},
                              {2.0f, 128, 128, 1.0f, 1.0f}}) {
        panel(panelMain).scale = c.scale;
        if (panel(panelMain).width != c.width) {
            ASSERT_TRUE(recreateSwapchain(panelMain, c.width, c.height));
            frame(); // the new swapchain sits out one frame
        }
        frame();
        const XrCompositionLayerQuad* quad = lastQuad(panelMain);
        ASSERT_NE(quad, nullptr);
        EXPECT_FLOAT_EQ(quad->size.width, c.quadWidth) << c.scale;
        EXPECT_FLOAT_EQ(quad->size.height, c.quadHeight) << c.scale;
    }
    panel(panelMain).scale = 1.0f;
}

TEST_F(Frames, aCarPanelWithoutACarFixHangsLikeAWorldPanel) {
    frame();
    panel(panelMain).anchorMode = AnchorMode::car;
    frame();
    EXPECT_EQ(lastQuad(panelMain)->pose.position.x, 0.04f);
    EXPECT_EQ(lastLine("INJECT[0] #1"),
              "INJECT[0] #1 layers=2 tex=800x450 mode=1 pos(0.040000,-0.120000,-0.550000)");
}

TEST_F(Frames, waitFrameKeepsThePredictedTimeOfTheLastGoodFrame) {
    frame();
    const XrTime predicted = layerState.predictedDisplayTime;
    EXPECT_GT(predicted, 0);
    auto wait = reinterpret_cast<PFN_xrWaitFrame>(lookup("xrWaitFrame", instance));
    XrFrameWaitInfo info{XR_TYPE_FRAME_WAIT_INFO};
    // The runtime refuses a wait without a frame state, as OpenXR says; the layer hands its
    // answer on.
    EXPECT_EQ(wait(session, &info, nullptr), XR_ERROR_VALIDATION_FAILURE);
    EXPECT_EQ(runtime.violations, lines({"xrWaitFrame: no XrFrameState"}));
    runtime.violations.clear();
    runtime.fail("xrWaitFrame", XR_ERROR_SESSION_NOT_RUNNING);
    XrFrameState state{XR_TYPE_FRAME_STATE};
    EXPECT_EQ(wait(session, &info, &state), XR_ERROR_SESSION_NOT_RUNNING);
    EXPECT_EQ(layerState.predictedDisplayTime, predicted);
}

class FramesInView : public LayerHarness {};

TEST_F(FramesInView, withoutTheLocalSpaceEveryQuadNamesTheViewSpace) {
    runtime.fail("xrCreateReferenceSpace", XR_ERROR_RUNTIME_FAILURE, 1, 1);
    start();
    frames(2);
    ASSERT_EQ(lastFrame().quads().size(), 2u);
    for (const XrCompositionLayerQuad* quad : lastFrame().quads()) {
        EXPECT_EQ(quad->space, layerState.viewSpace);
    }
}

// The runtime's layer limit: the panels join a frame only while it stays within the limit, so
// the simulator's frame never fails on their account.
class FramesAtALayerLimit : public LayerHarness {};

struct LayerLimitCase {
    uint32_t limit;
    uint32_t simulatorLayers;
    size_t quads; // Main first, then Inputs
    std::vector<std::string> lines;
};

TEST_F(FramesAtALayerLimit, panelsJoinOnlyWhileTheFrameStaysWithinIt) {
    const LayerLimitCase cases[] = {
        {16, 1, 2, {}},
        {16, 14, 2, {}},
        {16, 15, 1, {"AVISO: Panel[1] omitido: el runtime admite 16 capas por frame."}},
        {3, 2, 1, {"AVISO: Panel[1] omitido: el runtime admite 3 capas por frame."}},
        {2,
         2,
         0,
         {"AVISO: Panel[0] omitido: el runtime admite 2 capas por frame.",
          "AVISO: Panel[1] omitido: el runtime admite 2 capas por frame."}},
    };
    attach();
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    ASSERT_EQ(createInstance(), XR_SUCCESS);
    for (const LayerLimitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.simulatorLayers) + " layers, limit " +
                     std::to_string(c.limit));
        runtime.maxLayerCount = c.limit;
        ASSERT_EQ(createSession(), XR_SUCCESS);
        frame(c.simulatorLayers); // new swapchains sit this one out
        const size_t mark = logMark();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(frame(c.simulatorLayers), XR_SUCCESS);
            EXPECT_EQ(lastFrame().quads().size(), c.quads);
        }
        EXPECT_EQ(eventsSince(mark), c.lines) << "once in the session";
        if (c.quads > 0) {
            EXPECT_EQ(lastFrame().quads()[0]->subImage.swapchain, panel(panelMain).swapchain);
        }
        EXPECT_EQ(endFrameFailureCount.load(), 0);
        ASSERT_EQ(destroySession(), XR_SUCCESS);
    }
}

// A runtime that states a limit of 0 misstates it: OpenXR promises at least 16.
TEST_F(FramesAtALayerLimit, aRuntimeThatStatesALimitOfZeroIsTakenToAllowSixteen) {
    runtime.statedMaxLayerCount = 0;
    start();
    frame(14);
    EXPECT_EQ(frame(14), XR_SUCCESS);
    EXPECT_EQ(lastFrame().quads().size(), 2u);
    const size_t mark = logMark();
    EXPECT_EQ(frame(15), XR_SUCCESS);
    EXPECT_EQ(lastFrame().quads().size(), 1u);
    EXPECT_EQ(eventsSince(mark),
              lines({"AVISO: Panel[1] omitido: el runtime admite 16 capas por frame."}));
}

// A runtime that cannot tell its limit has at least the 16 layers a frame that OpenXR promises.
TEST_F(FramesAtALayerLimit, aRuntimeThatCannotTellItsLimitIsTakenToAllowSixteen) {
    runtime.maxLayerCount = 32;
    runtime.lack("xrGetSystemProperties");
    start();
    frame(14);
    EXPECT_EQ(frame(14), XR_SUCCESS);
    EXPECT_EQ(lastFrame().quads().size(), 2u);
    runtime.fail("xrGetSystemProperties", XR_ERROR_RUNTIME_FAILURE);
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    runtime.lacking.clear();
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frame(15);
    const size_t mark = logMark();
    EXPECT_EQ(frame(15), XR_SUCCESS) << "the frame keeps within 16";
    EXPECT_EQ(lastFrame().quads().size(), 1u);
    EXPECT_EQ(eventsSince(mark),
              lines({"AVISO: Panel[1] omitido: el runtime admite 16 capas por frame."}));
}

// The cost line's figures: the median, the 99th percentile and the longest of the frames' own
// times, and the pictures taken; said at the session's end too, once it had 100 frames.
class FrameCostLine : public LayerHarness {};

TEST_F(FrameCostLine, theSessionsEndSaysWhatItsLastFramesCostOnceThereWereAHundred) {
    FrameSourceRegion main(frame_source::mainRegionName);
    main.publish(800, 450);
    start();
    const auto frameCosting = [&](uint64_t microseconds) {
        machine().counterStep = microseconds * 10; // the frame's two reads of the counter
        frame();
    };
    for (int i = 0; i < 98; ++i) {
        frameCosting(1);
    }
    frameCosting(5);
    frameCosting(30);
    machine().counterStep = 10; // as when the first frame was counted: the rate is learnt exactly
    const size_t mark = logMark();
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(logSince(mark),
              lines({"COSTE: 100 frames, por frame mediana 1.000000 us, p99 "
                     "5.000000 us, maximo 30.000000 us; imagenes tomadas 100.",
                     "SAVE[0]: guardado (modo world)", "SAVE[1]: guardado (modo world)"}));
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frames(99);
    const size_t second = logMark();
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(lastLine("COSTE"), logSince(mark)[0]) << "99 frames say nothing";
    EXPECT_EQ(logSince(second).size(), 2u);
}
