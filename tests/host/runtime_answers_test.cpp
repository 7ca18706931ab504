// A runtime that answers nonsense: every call the layer makes of its own in a session, and the
// xrEndFrame that carries its panels, meets each kind of answer a runtime may give, at the
// first, second, middle and last of its calls. In every run nothing crashes or leaks, no call
// names a handle the runtime refused, no image is waited for while another of its swapchain is
// out, each kind of refusal is said once, and the panels are back once the runtime answers
// well again: later in the session, and in the next one.
#include <algorithm>
#include <map>
#include <set>

#include "host/harness.h"
#include "support/regions.h"

namespace {

enum class Answer {
    runtimeFailure,  // XR_ERROR_RUNTIME_FAILURE
    handleInvalid,   // XR_ERROR_HANDLE_INVALID: an image call's swapchain is gone for good
    sessionLost,     // XR_ERROR_SESSION_LOST: the session stays lost
    unknownNegative, // an error code OpenXR does not define
    unknownPositive, // a success code OpenXR does not define: the call did its work
    unwritten,       // XR_SUCCESS, having done nothing and written none of its outputs
};

constexpr XrResult unknownError = XrResult(-987654);
constexpr XrResult unknownSuccess = XrResult(987654);

XrResult codeOf(Answer answer) {
    switch (answer) {
    case Answer::runtimeFailure:
        return XR_ERROR_RUNTIME_FAILURE;
    case Answer::handleInvalid:
        return XR_ERROR_HANDLE_INVALID;
    case Answer::sessionLost:
        return XR_ERROR_SESSION_LOST;
    case Answer::unknownNegative:
        return unknownError;
    case Answer::unknownPositive:
        return unknownSuccess;
    case Answer::unwritten:
        return XR_SUCCESS;
    }
    return XR_SUCCESS;
}

const char* nameOf(Answer answer) {
    switch (answer) {
    case Answer::runtimeFailure:
        return "XR_ERROR_RUNTIME_FAILURE";
    case Answer::handleInvalid:
        return "XR_ERROR_HANDLE_INVALID";
    case Answer::sessionLost:
        return "XR_ERROR_SESSION_LOST";
    case Answer::unknownNegative:
        return "an unknown error";
    case Answer::unknownPositive:
        return "an unknown success";
    case Answer::unwritten:
        return "a success with nothing written";
    }
    return "?";
}

// The calls walked, with the line a refusal of each brings (the generic one when empty) and
// whether it has outputs a runtime may leave unwritten.
struct Walked {
    const char* function;
    bool outputs;
};
const Walked allCalls[] = {
    {"xrGetSystemProperties", true},
    {"xrEnumerateSwapchainFormats", true},
    {"xrCreateReferenceSpace", true},
    {"xrCreateSwapchain", true},
    {"xrEnumerateSwapchainImages", true},
    {"xrAcquireSwapchainImage", true},
    {"xrWaitSwapchainImage", false},
    {"xrReleaseSwapchainImage", false},
    {"xrLocateSpace", true},
    {"xrEndFrame", false},
    {"xrDestroySwapchain", false},
    {"xrDestroySpace", false},
};
// On Direct3D 12, where the panels' images go through the device's own work: the image calls.
const std::set<std::string> direct3D12Calls = {"xrCreateSwapchain", "xrEnumerateSwapchainImages",
                                               "xrAcquireSwapchainImage", "xrWaitSwapchainImage",
                                               "xrReleaseSwapchainImage"};

// The layer's own calls a lost session must not see again; destroying what it made is allowed.
const char* const askedOfASession[] = {"xrCreateReferenceSpace",     "xrCreateSwapchain",
                                       "xrEnumerateSwapchainImages", "xrEnumerateSwapchainFormats",
                                       "xrAcquireSwapchainImage",    "xrWaitSwapchainImage",
                                       "xrReleaseSwapchainImage",    "xrLocateSpace"};

bool isRefusalLine(const std::string& line) {
    return line.find("rechaz") != std::string::npos ||
           line.find("sin imagenes") != std::string::npos ||
           line.find("no dio") != std::string::npos ||
           line.find("sin devolver") != std::string::npos;
}

// One run: a fresh world, one answer scheduled, a session played, then the next one.
class AnswerRun : public LayerHarness {
public:
    void TestBody() override {}
    using LayerHarness::binding;
    using LayerHarness::log;
    using LayerHarness::runtime;
    using LayerHarness::TearDown;

    // The session: the picture, its new size, a recentre, the panel fixed to the car and
    // carried with it; then frames in which the runtime answers well, and the next session.
    // False when the simulator got no session.
    bool play() {
        FrameSourceRegion main(frame_source::mainRegionName);
        TelemetryRegion telemetry;
        telemetry.standard();
        main.publish(320, 180);
        if (!startAsItComes()) {
            return false;
        }
        driversFirstMinutes(main, 256, 160, [this](int count) { frames(count); });
        frames(2); // the car's pose in every frame
        callsBeforeRecovery = runtime.calls.size();
        frames(8); // the runtime answers well again
        readyAtEnd = layerState.overlayReady;
        shownAfterwards = lastFrame().quads().size();
        destroySession();
        firstSessionCalls = runtime.calls.size();
        firstSessionLines = log().size();
        // The next session, on a runtime that answers well throughout.
        if (XR_SUCCEEDED(createSession())) {
            frames(3);
            shownInNextSession = lastFrame().quads().size();
            destroySession();
        }
        return true;
    }

    bool readyAtEnd = false;
    size_t shownAfterwards = 0;
    size_t shownInNextSession = 0;
    size_t firstSessionCalls = 0;
    size_t callsBeforeRecovery = 0;
    size_t firstSessionLines = 0;
};

// How many times the layer makes each walked call in a session when nothing fails.
std::map<std::string, int> callsOfASession(Binding binding) {
    AnswerRun run;
    run.binding = binding;
    run.play();
    std::map<std::string, int> counts;
    for (const Walked& walked : allCalls) {
        const std::string named = std::string(walked.function) + "(";
        counts[walked.function] = int(std::count_if(
            run.runtime.calls.begin(), run.runtime.calls.begin() + long(run.firstSessionCalls),
            [&](const std::string& call) { return call.rfind(named, 0) == 0; }));
    }
    run.TearDown();
    return counts;
}

// The index in the runtime's calls of the nth call of `function`, or the end.
size_t indexOfCall(const std::vector<std::string>& calls, const std::string& function, int nth) {
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].rfind(function + "(", 0) == 0 && nth-- == 0) {
            return i;
        }
    }
    return calls.size();
}

// What the log of the first session must hold for a refusal of `function` with `code`.
std::string expectedLine(const std::string& function, XrResult code, int nth) {
    const std::string coded = "(codigo " + std::to_string(int(code)) + ")";
    if (code == XR_ERROR_SESSION_LOST) {
        return "AVISO: el runtime rechazo " + function + " " + coded +
               ": sesion perdida, los paneles vuelven con la proxima sesion.";
    }
    if (function == "xrCreateReferenceSpace") {
        return nth == 0 ? "ERROR: no se pudo crear espacio VIEW."
                        : "AVISO: espacio LOCAL no disponible.";
    }
    if (function == "xrCreateSwapchain") {
        return "rechazada (" + std::to_string(int(code)) + ").";
    }
    if (function == "xrEnumerateSwapchainImages") {
        return "sin imagenes (" + std::to_string(int(code)) + ").";
    }
    if (function == "xrEnumerateSwapchainFormats") {
        return "Formato de swapchain: 87 (B8G8R8A8_UNORM), el runtime no dio su lista.";
    }
    if (function == "xrAcquireSwapchainImage" && code == XR_SUCCESS) {
        return "] xrAcquireSwapchainImage no dio una imagen de su swapchain (codigo 0): se crea "
               "otra swapchain.";
    }
    return "AVISO: el runtime rechazo " + function + " " + coded;
}

int countContaining(const std::vector<std::string>& lines, const std::string& part) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

void walk(Binding binding) {
    const std::map<std::string, int> counts = callsOfASession(binding);
    int runs = 0;
    for (const Walked& walked : allCalls) {
        const std::string function = walked.function;
        if (binding == Binding::d3d12 && direct3D12Calls.count(function) == 0) {
            continue;
        }
        const int calls = counts.at(function);
        ASSERT_GT(calls, 0) << function << " is never called in the session";
        std::set<int> points = {0, std::min(1, calls - 1), calls / 2, calls - 1};
        for (const Answer answer :
             {Answer::runtimeFailure, Answer::handleInvalid, Answer::sessionLost,
              Answer::unknownNegative, Answer::unknownPositive, Answer::unwritten}) {
            if (answer == Answer::unwritten && !walked.outputs) {
                continue;
            }
            for (const int nth : points) {
                SCOPED_TRACE(function + " call " + std::to_string(nth + 1) + " of " +
                             std::to_string(calls) + " answers " + nameOf(answer));
                auto run = std::make_unique<AnswerRun>();
                run->binding = binding;
                Fault fault{function, codeOf(answer), nth, 1};
                fault.lasting = true;
                fault.unwritten = answer == Answer::unwritten;
                run->runtime.fail(fault);
                const bool hadSession = run->play();
                runs++;
                EXPECT_EQ(run->runtime.faultsInjected, 1) << "the answer was given";
                const XrResult code = codeOf(answer);
                const std::vector<std::string>& made = run->runtime.calls;
                const size_t at = indexOfCall(made, function, nth);
                const size_t sessionEnd = run->firstSessionCalls;
                const std::vector<std::string> all = run->log();
                const std::vector<std::string> lines(
                    all.begin(), all.begin() + long(std::min(run->firstSessionLines, all.size())));

                // Each kind of refusal said once, and the one given said where it has a line.
                std::map<std::string, int> said;
                for (const std::string& line : lines) {
                    said[line] += isRefusalLine(line) ? 1 : 0;
                }
                for (const auto& [line, times] : said) {
                    EXPECT_LE(times, 1) << "said more than once: " << line;
                }
                const bool saysRefused = XR_FAILED(code) || (answer == Answer::unwritten &&
                                                             function != "xrLocateSpace" &&
                                                             function != "xrGetSystemProperties");
                if (saysRefused && function != "xrEndFrame") {
                    EXPECT_EQ(countContaining(lines, expectedLine(function, code, nth)), 1)
                        << expectedLine(function, code, nth);
                }
                if (function == "xrEndFrame" && XR_FAILED(code)) {
                    // Said when the refused frame carried panels: counted against them, the
                    // application's layers alone having been taken, unless the session is lost.
                    const std::string counted =
                        answer == Answer::sessionLost
                            ? "AVISO: xrEndFrame fallo (codigo -17) por"
                            : "AVISO: xrEndFrame fallo transitorio (codigo " +
                                  std::to_string(int(code)) + ")";
                    EXPECT_EQ(countContaining(lines, "xrEndFrame fallo"),
                              countContaining(lines, counted));
                }
                // A lost session is asked nothing more but to destroy what the layer made, once
                // the layer has met the loss: at the call that met it, or at its own next one
                // after the application's frame met it.
                if (answer == Answer::sessionLost && at < sessionEnd) {
                    std::vector<std::string> askedAfter;
                    for (size_t i = at + 1; i < sessionEnd; ++i) {
                        for (const char* asked : askedOfASession) {
                            if (made[i].rfind(std::string(asked) + "(", 0) == 0) {
                                askedAfter.push_back(made[i]);
                            }
                        }
                    }
                    EXPECT_LE(askedAfter.size(), function == "xrEndFrame" ? 1u : 0u)
                        << "asked of a lost session: " << askedAfter.back();
                }
                // The panels back once the runtime answers well again.
                if (hadSession && run->readyAtEnd && answer != Answer::sessionLost &&
                    at < run->callsBeforeRecovery) {
                    EXPECT_EQ(run->shownAfterwards, 2u) << "both panels back in the session";
                }
                if (hadSession) {
                    EXPECT_EQ(run->shownInNextSession, 2u) << "both panels in the next session";
                }
                run->TearDown();
            }
        }
    }
    std::printf("runtime answers: %d runs\n", runs);
}

} // namespace

TEST(RuntimeAnswers, everyCallMeetsEveryKindOfAnswerWithoutHarm) {
    walk(Binding::d3d11);
}

TEST(RuntimeAnswers, theImageCallsOfADirect3D12SessionMeetEveryKindOfAnswerWithoutHarm) {
    walk(Binding::d3d12);
}

// The refused release, as a driver's evening meets it: the image waited for and written stays
// out until the runtime takes it back, and nothing else of its swapchain is waited for
// meanwhile.
class RefusedRelease : public LayerHarness {
protected:
    void SetUp() override {
        start();
        frames(2); // both panels in the frames
        main = ScriptedRuntime::id(panel(panelMain).swapchain);
    }
    std::vector<std::string> callsOnMain() const { return runtime.callsOn({std::to_string(main)}); }
    // Main's release fails in the next frame, `times` frames in a row, with `fault`'s code.
    void refuseMainsRelease(XrResult code, int times, bool lasting = false) {
        Fault fault{"xrReleaseSwapchainImage", code, 0, times};
        fault.lasting = lasting;
        fault.handle = main;
        runtime.fail(fault);
        runtime.calls.clear();
    }
    std::string call(const char* function) const {
        return std::string(function) + "(#" + std::to_string(main) + ")";
    }
    uint64_t main = 0;
};

TEST_F(RefusedRelease, isGivenBackFirstInTheNextFrameAndThePanelIsBackThere) {
    const size_t mark = logMark();
    refuseMainsRelease(XR_ERROR_RUNTIME_FAILURE, 1);
    frame();
    EXPECT_EQ(lastQuad(panelMain), nullptr) << "out while its image is";
    EXPECT_NE(lastQuad(panelInputs), nullptr);
    frame();
    EXPECT_NE(lastQuad(panelMain), nullptr);
    EXPECT_EQ(
        callsOnMain(),
        lines({call("xrAcquireSwapchainImage").c_str(), call("xrWaitSwapchainImage").c_str(),
               call("xrReleaseSwapchainImage").c_str(), call("xrReleaseSwapchainImage").c_str(),
               call("xrAcquireSwapchainImage").c_str(), call("xrWaitSwapchainImage").c_str(),
               call("xrReleaseSwapchainImage").c_str()}));
    EXPECT_EQ(eventsSince(mark), lines({"AVISO: el runtime rechazo xrReleaseSwapchainImage (codigo "
                                        "-2); se reintenta en el proximo frame."}));
}

TEST_F(RefusedRelease, threeFramesInARowRetireTheSwapchainForANewOne) {
    const size_t mark = logMark();
    refuseMainsRelease(XR_ERROR_RUNTIME_FAILURE, 3);
    frames(3);
    EXPECT_EQ(eventsSince(mark),
              lines({"AVISO: el runtime rechazo xrReleaseSwapchainImage (codigo -2); se reintenta "
                     "en el proximo frame.",
                     "AVISO: Panel[0] sin devolver su imagen en 3 frames: se crea otra swapchain.",
                     "Swapchain[0] -> 800x450 (3 imagenes)."}));
    EXPECT_EQ(panel(panelMain).retiredSwapchains[0], reinterpret_cast<XrSwapchain>(main));
    const size_t callsBefore = callsOnMain().size();
    frames(2); // the new swapchain sits out one frame
    EXPECT_NE(lastQuad(panelMain), nullptr);
    EXPECT_EQ(callsOnMain().size(), callsBefore) << "the retired one is left alone";
    EXPECT_TRUE(runtime.isAlive(main)) << "until it is destroyed with the others";
}

// A swapchain the runtime calls invalid is gone for it: no call names it again, and the panel
// comes back on a new one; a session it calls lost is asked nothing more, and the panels come
// back with the next session.
TEST_F(RefusedRelease, aSwapchainCalledInvalidIsForgottenAndALostSessionLeftAlone) {
    refuseMainsRelease(XR_ERROR_HANDLE_INVALID, 1, true);
    frames(3);
    EXPECT_EQ(callsOnMain().size(), 3u) << "its acquire, wait and release, and nothing after";
    EXPECT_NE(lastQuad(panelMain), nullptr);
    EXPECT_NE(lastLine("AVISO: el runtime rechazo xrReleaseSwapchainImage (codigo -12): la "
                       "swapchain se descarta y se crea otra."),
              "");

    main = ScriptedRuntime::id(panel(panelMain).swapchain);
    refuseMainsRelease(XR_ERROR_SESSION_LOST, 1, true);
    frames(3);
    EXPECT_EQ(runtime.callsNamed("xrAcquireSwapchainImage").size(), 1u) << "Main's, then none";
    EXPECT_EQ(runtime.callsNamed("xrReleaseSwapchainImage").size(), 1u);
    EXPECT_EQ(lastFrame().quads().size(), 0u);
    EXPECT_EQ(lastLine("AVISO: el runtime rechazo xrReleaseSwapchainImage (codigo -17)"),
              "AVISO: el runtime rechazo xrReleaseSwapchainImage (codigo -17): sesion perdida, los "
              "paneles vuelven con la proxima sesion.");
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frames(2);
    EXPECT_EQ(lastFrame().quads().size(), 2u);
}
