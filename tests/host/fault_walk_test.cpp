// Every runtime call the layer makes in a whole session fails in turn, one run each: the
// first call of a function, then the second, and so on. In every run the simulator gets the
// runtime's results, no OpenXR rule is broken, nothing leaks, and the failure's line is
// logged where there is one.
#include <map>

#include "host/harness.h"
#include "support/regions.h"

namespace {

const char* const walked[] = {"xrCreateReferenceSpace",
                              "xrCreateSwapchain",
                              "xrEnumerateSwapchainImages",
                              "xrAcquireSwapchainImage",
                              "xrWaitSwapchainImage",
                              "xrReleaseSwapchainImage",
                              "xrLocateSpace",
                              "xrEndFrame",
                              "xrWaitFrame",
                              "xrDestroySwapchain",
                              "xrDestroySpace",
                              "xrDestroySession",
                              "xrCreateSession",
                              "xrGetSystemProperties",
                              "xrEnumerateSwapchainFormats"};

// One run: a fresh world, one fault scheduled, the whole session played.
class FaultRun : public LayerHarness {
public:
    void TestBody() override {}
    using LayerHarness::binding;
    using LayerHarness::lastLine;
    using LayerHarness::runtime;
    using LayerHarness::sessionAlive;
    using LayerHarness::TearDown;

    void play() {
        FrameSourceRegion main(frame_source::mainRegionName);
        TelemetryRegion telemetry;
        telemetry.standard();
        main.publish(800, 450);
        if (!startAsItComes()) {
            return; // the simulator has no session: nothing more to play
        }
        driversFirstMinutes(main, 640, 360, [this](int count) { checkedFrames(count); });
        checkedFrames(3); // the car's pose every frame
        const XrResult destroyed = destroySession();
        EXPECT_EQ(destroyed, runtime.callsNamed("xrDestroySession").empty()
                                 ? XR_SUCCESS
                                 : expectedDestroyResult);
    }

    void checkedFrames(int count) {
        for (int i = 0; i < count; ++i) {
            const size_t submitted = runtime.frames.size();
            const XrResult result = frame();
            if (runtime.frames.size() == submitted + 1) {
                EXPECT_EQ(result, lastFrame().result) << "the simulator gets the runtime's result";
                for (uint32_t layer = 0; layer < application.info.layerCount; ++layer) {
                    EXPECT_EQ(lastFrame().layers[layer].address, application.pointers[layer]);
                }
            }
        }
    }

    XrResult expectedDestroyResult = XR_SUCCESS;
};

// How many times the layer calls each function in the session when nothing fails.
std::map<std::string, int> callsOfAWholeSession(Binding binding) {
    FaultRun run;
    run.binding = binding;
    run.play();
    std::map<std::string, int> counts;
    for (const char* function : walked) {
        counts[function] = int(run.runtime.callsNamed(function).size());
    }
    run.TearDown();
    return counts;
}

void walk(Binding binding) {
    const std::map<std::string, int> counts = callsOfAWholeSession(binding);
    int points = 0;
    for (const char* function : walked) {
        const int calls = counts.at(function);
        ASSERT_GT(calls, 0) << function << " is never called in the session";
        const std::vector<XrResult> codes =
            std::string(function) == "xrWaitSwapchainImage"
                ? std::vector<XrResult>{XR_ERROR_RUNTIME_FAILURE, XR_TIMEOUT_EXPIRED}
                : std::vector<XrResult>{XR_ERROR_RUNTIME_FAILURE};
        for (const XrResult code : codes) {
            for (int nth = 0; nth < calls; ++nth) {
                SCOPED_TRACE(std::string(function) + " call " + std::to_string(nth + 1) +
                             " fails with " + std::to_string(code));
                auto run = std::make_unique<FaultRun>();
                run->binding = binding;
                run->runtime.fail(function, code, 1, nth);
                if (std::string(function) == "xrDestroySession") {
                    run->expectedDestroyResult = code;
                }
                run->play();
                EXPECT_EQ(run->runtime.faultsInjected, 1) << "the failure point was reached";
                const std::string name = function;
                if (name == "xrCreateReferenceSpace") {
                    EXPECT_NE(run->lastLine(nth == 0 ? "ERROR: no se pudo crear espacio VIEW."
                                                     : "AVISO: espacio LOCAL no disponible."),
                              "");
                } else if (name == "xrCreateSwapchain") {
                    EXPECT_NE(run->lastLine("ERROR: swapchain["), "");
                } else if (name == "xrEndFrame") {
                    // Logged when the failed frame carried a panel.
                    const bool carried = !run->runtime.frames.empty() &&
                                         nth < int(run->runtime.frames.size()) &&
                                         !run->runtime.frames[size_t(nth)].quads().empty();
                    EXPECT_EQ(run->lastLine("AVISO: xrEndFrame fallo transitorio (codigo -2)") !=
                                  "",
                              carried);
                }
                if (name == "xrDestroySession") {
                    // The session outlives the refused destroy; the layer's objects do not.
                    run->runtime.endProcess();
                    run->sessionAlive = false;
                }
                run->TearDown();
                points++;
            }
        }
    }
    std::printf("fault walk: %d failure points across %zu functions\n", points, std::size(walked));
    EXPECT_GT(points, 100);
}

} // namespace

TEST(FaultWalk, everyCallOfAWholeSessionFailsInTurnWithoutHarm) {
    walk(Binding::d3d11);
}

// The same session on Direct3D 12, whose device work the double holds to its states and
// lifetimes in every run.
TEST(FaultWalk, everyCallOfAWholeDirect3D12SessionFailsInTurnWithoutHarm) {
    walk(Binding::d3d12);
}
