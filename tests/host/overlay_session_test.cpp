// Creating the simulator's session builds the overlay once; destroying it saves each panel and
// gives everything back; a new session builds it all again.
#include <functional>
#include <optional>

#include "host/harness.h"
#include "overlay/swapchains.h"
#include "overlay/teardown.h"
#include "panels/device/d3d11.h"
#include "support/regions.h"

// Drives the layer through whole sessions against a scripted runtime and a simulated machine, then
// compares the log, the runtime's recorded calls and the shared layerState with what is expected.
// Missing functions, failures, shared regions and the executable name are set up before the
// session is created, because setup reads them then. From there a test goes through
// beforeSession() and createSession(), or start() when the setup itself is not under test. Logs
// and call records build up across steps, so a test takes a logMark() or clears runtime.calls just
// before the step it measures. Handle ids are read before a teardown, which nulls the handles in
// layerState.
class OverlaySession : public LayerHarness {
protected:
    // Everything up to the instance, so a test sees only the session's own lines.
    size_t beforeSession() {
        // The order is the loader's own: load the library, negotiate the interface, create the
        // instance. The checks are EXPECT because ASSERT needs a function returning void, so a
        // failure here is reported but the test runs on.
        attach();
        EXPECT_EQ(negotiate(), XR_SUCCESS);
        EXPECT_EQ(createInstance(), XR_SUCCESS);
        return logMark();
    }
    // Must run before createSession(): the panels look for their regions while the overlay is
    // built, and a region that appears later would change the expected "app conectada" lines to
    // the retry ones.
    void companionRunning() {
        mainSource.emplace(frame_source::mainRegionName);
        inputsSource.emplace(frame_source::inputsRegionName);
        telemetry.emplace();
        telemetry->standard();
    }
    // Empty unless companionRunning() fills them. As members they keep the regions open until the
    // fixture is destroyed, so the overlay can still use them after the helper returns.
    std::optional<FrameSourceRegion> mainSource, inputsSource;
    std::optional<TelemetryRegion> telemetry;
};

TEST_F(OverlaySession, withTheCompanionRunningEveryStepLogsInOrder) {
    companionRunning();
    const size_t mark = beforeSession();
    ASSERT_EQ(createSession(), XR_SUCCESS);
    // The whole list is compared, so an extra, missing or reordered line fails. Panel 0 goes
    // through swapchain, connection and config before panel 1 starts, and telemetry comes after
    // both.
    EXPECT_EQ(logSince(mark),
              lines({"xrCreateSession OK. Inicializando overlay.", "D3D11 device capturado.",
                     "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB).",
                     "Swapchain[0] -> 800x450 (3 imagenes).", "Panel[0] app conectada.",
                     "LOAD[0]: sin config, uso defaults.", "Swapchain[1] -> 800x450 (3 imagenes).",
                     "Panel[1] app conectada.", "LOAD[1]: sin config, uso defaults.",
                     "SDK telemetria: 3 vars.", "Overlay LISTO. Dual-quad inicializado."}));
    EXPECT_TRUE(layerState.overlayReady);
    EXPECT_EQ(layerState.session, session);
    EXPECT_EQ(machine().contextsTaken, 1);
    // Slots 7 to 17, looked up on every session creation, in this order; the last two tell
    // the runtime's layer limit and its swapchain formats.
    const std::vector<std::string> sessionLookups(runtime.lookups.end() - 11,
                                                  runtime.lookups.end());
    // Slots 7 to 17 are 11 names, hence the end() - 11 above. A function added to the session's
    // lookups shifts that window, so the count and this list must change together.
    EXPECT_EQ(sessionLookups,
              lines({"xrCreateReferenceSpace", "xrDestroySpace", "xrCreateSwapchain",
                     "xrDestroySwapchain", "xrEnumerateSwapchainImages", "xrAcquireSwapchainImage",
                     "xrWaitSwapchainImage", "xrReleaseSwapchainImage", "xrLocateSpace",
                     "xrGetSystemProperties", "xrEnumerateSwapchainFormats"}));
    // VIEW is created first and LOCAL second. The failure cases below rely on that order when they
    // let one call pass and refuse the next.
    ASSERT_EQ(runtime.spaceCreates.size(), 2u);
    EXPECT_EQ(runtime.spaceCreates[0].referenceSpaceType, XR_REFERENCE_SPACE_TYPE_VIEW);
    EXPECT_EQ(runtime.spaceCreates[1].referenceSpaceType, XR_REFERENCE_SPACE_TYPE_LOCAL);
    // Both spaces must sit exactly at their reference origin: an identity rotation has w = 1, and
    // a zeroed quaternion would not be a valid pose.
    for (const XrReferenceSpaceCreateInfo& info : runtime.spaceCreates) {
        EXPECT_EQ(info.type, XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
        EXPECT_EQ(info.next, nullptr);
        EXPECT_EQ(info.poseInReferenceSpace.orientation.w, 1.0f);
        EXPECT_EQ(info.poseInReferenceSpace.orientation.x, 0.0f);
        EXPECT_EQ(info.poseInReferenceSpace.position.z, 0.0f);
    }
    const PanelState& inputsPanel = panel(panelInputs);
    EXPECT_EQ(inputsPanel.defaultPose.position.y, -0.12f);
    EXPECT_EQ(inputsPanel.pose.position.x, 0.56f);
    EXPECT_EQ(inputsPanel.pose.orientation.x, -0.069756f);
    EXPECT_STREQ(inputsPanel.configFileName, "vr_inputs_config.txt");
}

// A missing companion is a normal state, not a failure: both panels still get a swapchain and
// defaults, telemetry gives a warning, and overlayReady ends up true.
TEST_F(OverlaySession, withoutTheCompanionBothPanelsWaitAndTheOverlayIsReady) {
    const size_t mark = beforeSession();
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_EQ(
        logSince(mark),
        lines({"xrCreateSession OK. Inicializando overlay.", "D3D11 device capturado.",
               "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB).",
               "Swapchain[0] -> 800x450 (3 imagenes).",
               "Panel[0] app no presente (retry automatico).", "LOAD[0]: sin config, uso defaults.",
               "Swapchain[1] -> 800x450 (3 imagenes).",
               "Panel[1] app no presente (retry automatico).", "LOAD[1]: sin config, uso defaults.",
               "AVISO: telemetria SDK no disponible.", "Overlay LISTO. Dual-quad inicializado."}));
    EXPECT_TRUE(layerState.overlayReady);
}

// One way for the setup to go wrong, with the exact log it must leave and whether the overlay
// survives it.
struct SetupFailure {
    // Becomes part of the test's name, where GoogleTest wants unique names of letters and digits,
    // so no spaces here.
    const char* name;
    // Applied to the runtime before the layer attaches. It does nothing in cases where the binding
    // alone causes the failure.
    std::function<void(ScriptedRuntime&)> script;
    Binding binding;
    // The complete log from session creation on. Where the overlay is given up, it ends with the
    // line that says why, which also proves that no later step ran.
    std::vector<std::string> lines;
    // False where the overlay is given up; true where a step fails but the overlay carries on, as
    // with a refused LOCAL space.
    bool ready;
};

class OverlaySetupFailure : public OverlaySession,
                            public ::testing::WithParamInterface<SetupFailure> {};

TEST_P(OverlaySetupFailure, logsItsLineAndTheSessionStillWorks) {
    const SetupFailure& c = GetParam();
    // Has to come before beforeSession(): a function marked as lacking must already be gone when
    // the layer looks it up.
    c.script(runtime);
    const size_t mark = beforeSession();
    // Success even in the cases where the overlay fails: the application's session must never
    // suffer from the overlay's trouble.
    ASSERT_EQ(createSession(c.binding), XR_SUCCESS);
    EXPECT_EQ(logSince(mark), c.lines);
    EXPECT_EQ(layerState.overlayReady, c.ready);
    EXPECT_EQ(frame(), XR_SUCCESS);
    EXPECT_EQ(frame(), XR_SUCCESS);
    // Frames pass through either way. A ready overlay adds its two quads, one for each panel; one
    // that failed adds none, so the application's frame goes on without them.
    EXPECT_EQ(lastFrame().quads().size(), c.ready ? 2u : 0u);
}

// Log lines shared by the cases below. They are compared as whole strings, so a change of wording
// in the layer has to be made here too.
const char* const created = "xrCreateSession OK. Inicializando overlay.";
const char* const captured = "D3D11 device capturado.";
const char* const captured12 = "D3D12 device capturado.";
const char* const srgb = "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB).";

// Built by a function because the same failure is run for Direct3D 11 and 12, and the two logs
// differ in the capture line alone. Losing LOCAL costs a warning, not the overlay, so ready is
// true.
SetupFailure localRefused(const char* name, Binding binding, const char* captureLine) {
    return {
        name,
        [](ScriptedRuntime& r) {
            // With 1, 1 the first call passes and the second is refused: VIEW is created, LOCAL is
            // not. Without those numbers, as in viewRefused, the first call fails and the setup
            // stops there.
            r.fail("xrCreateReferenceSpace", XR_ERROR_RUNTIME_FAILURE, 1, 1);
        },
        binding,
        lines({created, captureLine, "AVISO: espacio LOCAL no disponible.", srgb,
               "Swapchain[0] -> 800x450 (3 imagenes).",
               "Panel[0] app no presente (retry automatico).", "LOAD[0]: sin config, uso defaults.",
               "Swapchain[1] -> 800x450 (3 imagenes).",
               "Panel[1] app no presente (retry automatico).", "LOAD[1]: sin config, uso defaults.",
               "AVISO: telemetria SDK no disponible.", "Overlay LISTO. Dual-quad inicializado."}),
        true};
}

// The cases follow the setup from binding to device, reference spaces and swapchains, so each
// expected log is a longer piece of the normal one before its own error. In nullDevice the capture
// line still appears before the error: that line alone does not prove a device was found.
INSTANTIATE_TEST_SUITE_P(
    EachStep, OverlaySetupFailure,
    ::testing::Values(
        SetupFailure{"noBinding", [](ScriptedRuntime&) {}, Binding::none,
                     lines({created, "ERROR: sin D3D11 binding."}), false},
        SetupFailure{"nullDevice", [](ScriptedRuntime&) {}, Binding::nullDevice,
                     lines({created, captured, "ERROR: sin D3D11 binding."}), false},
        SetupFailure{"vulkan", [](ScriptedRuntime&) {}, Binding::vulkan,
                     lines({created, "AVISO: sesion Vulkan: el overlay solo funciona con "
                                     "Direct3D 11 o 12; todo pasa sin cambios."}),
                     false},
        SetupFailure{"openGl", [](ScriptedRuntime&) {}, Binding::openGl,
                     lines({created, "AVISO: sesion OpenGL: el overlay solo funciona con "
                                     "Direct3D 11 o 12; todo pasa sin cambios."}),
                     false},
        SetupFailure{"d3d12WithoutQueue", [](ScriptedRuntime&) {}, Binding::d3d12NullQueue,
                     lines({created, captured12, "ERROR: binding D3D12 sin device o sin cola."}),
                     false},
        SetupFailure{
            "d3d12FenceRefused",
            [](ScriptedRuntime&) { platform::host::world().d3d12.creationsLeft = 0; },
            Binding::d3d12,
            lines({created, captured12, "ERROR: el dispositivo D3D12 no dio un fence al overlay."}),
            false},
        SetupFailure{"noCreateReferenceSpace",
                     [](ScriptedRuntime& r) { r.lack("xrCreateReferenceSpace"); }, Binding::d3d11,
                     lines({created, captured, "ERROR: sin xrCreateReferenceSpace."}), false},
        SetupFailure{
            "viewRefused",
            [](ScriptedRuntime& r) { r.fail("xrCreateReferenceSpace", XR_ERROR_RUNTIME_FAILURE); },
            Binding::d3d11, lines({created, captured, "ERROR: no se pudo crear espacio VIEW."}),
            false},
        SetupFailure{"noCreateSwapchain", [](ScriptedRuntime& r) { r.lack("xrCreateSwapchain"); },
                     Binding::d3d11, lines({created, captured, "ERROR: sin xrCreateSwapchain."}),
                     false},
        SetupFailure{"swapchainOfInputsRefused",
                     [](ScriptedRuntime& r) {
                         // Again the first call passes, so panel 0 is fully built before panel 1
                         // is refused. The -26 in the log is the numeric value of this result
                         // code. One panel is not enough: the overlay is then not ready.
                         r.fail("xrCreateSwapchain", XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED, 1, 1);
                     },
                     Binding::d3d11,
                     lines({created, captured, srgb, "Swapchain[0] -> 800x450 (3 imagenes).",
                            "Panel[0] app no presente (retry automatico).",
                            "LOAD[0]: sin config, uso defaults.",
                            "ERROR: swapchain[1] 800x450 rechazada (-26).",
                            "ERROR: no se pudo crear swapchain[1]."}),
                     false},
        localRefused("localRefused", Binding::d3d11, captured),
        // A Direct3D 12 session is built as a Direct3D 11 one, with its own capture line.
        localRefused("d3d12LocalRefused", Binding::d3d12, captured12)),
    [](const ::testing::TestParamInfo<SetupFailure>& param) { return param.param.name; });

// One byte short of the size the layer needs. The panel must end without a mapping and nothing may
// stay open on the machine, so that a bad region does not leak.
TEST_F(OverlaySession, aRegionTooSmallToMapIsClosedAtOnce) {
    FrameSourceRegion small(frame_source::mainRegionName, frame_source::regionSize - 1);
    const size_t mark = beforeSession();
    ASSERT_EQ(createSession(), XR_SUCCESS);
    // Index 4 follows the session, device, format and swapchain[0] lines, which come first in
    // every Direct3D 11 setup that gets this far.
    EXPECT_EQ(logSince(mark)[4], "Panel[0] no se pudo mapear memoria.");
    EXPECT_EQ(panel(panelMain).mapping, nullptr);
    EXPECT_TRUE(machine().mappings.empty());
}

// A runtime's format list and the choice it must lead to. The name appears in failure traces only,
// so unlike SetupFailure's it may hold spaces.
struct FormatCase {
    const char* name;
    std::vector<int64_t> listed; // what the runtime offers
    bool lacking;                // the runtime has no xrEnumerateSwapchainFormats
    bool listingFails;
    // Expected in every swapchain of the session, including one made later for a new picture size.
    int64_t chosen;
    const char* line;
};

// The choice goes by the layer's own preference, not by the runtime's order: 91, then 87, then 29,
// then 28. So {29, 28, 87, 91} gives 91 and {29, 87} gives 87. Without a usable list the layer
// falls back to 87.
TEST_F(OverlaySession, swapchainsAreAskedForInTheSRGBFormatWhenTheRuntimeOffersIt) {
    const FormatCase cases[] = {
        {"sRGB offered",
         {91, 87},
         false,
         false,
         91,
         "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        {"sRGB last",
         {29, 28, 87, 91},
         false,
         false,
         91,
         "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        {"linear only",
         {87},
         false,
         false,
         87,
         "Formato de swapchain: 87 (B8G8R8A8_UNORM), el runtime no ofrece 91."},
        {"no listing",
         {91, 87},
         true,
         false,
         87,
         "Formato de swapchain: 87 (B8G8R8A8_UNORM), el runtime no dio su lista."},
        {"listing fails",
         {91, 87},
         false,
         true,
         87,
         "Formato de swapchain: 87 (B8G8R8A8_UNORM), el runtime no dio su lista."},
        {"SteamVR's list, without 87",
         {29, 91},
         false,
         false,
         91,
         "Formato de swapchain: 91 (B8G8R8A8_UNORM_SRGB)."},
        {"RGBA only",
         {28, 29},
         false,
         false,
         29,
         "Formato de swapchain: 29 (R8G8B8A8_UNORM_SRGB), el runtime no ofrece 91 ni 87."},
        {"linear RGBA only",
         {28},
         false,
         false,
         28,
         "Formato de swapchain: 28 (R8G8B8A8_UNORM), el runtime no ofrece 91, 87 ni 29."},
        {"BGRA linear beside RGBA sRGB",
         {29, 87},
         false,
         false,
         87,
         "Formato de swapchain: 87 (B8G8R8A8_UNORM), el runtime no ofrece 91."},
    };
    attach();
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    ASSERT_EQ(createInstance(), XR_SUCCESS);
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        runtime.swapchainFormats = c.listed;
        // Undoes the "no listing" case. Left in place, it would make the later {29, 91} case fall
        // back to 87 instead of choosing 91.
        runtime.lacking.clear();
        if (c.lacking) {
            runtime.lack("xrEnumerateSwapchainFormats");
        }
        if (c.listingFails) {
            runtime.fail("xrEnumerateSwapchainFormats", XR_ERROR_RUNTIME_FAILURE);
        }
        // Cleared for each case, so the count of 3 below means two swapchains from this session's
        // setup and one from the recreate call.
        runtime.swapchainCreates.clear();
        const size_t mark = logMark();
        ASSERT_EQ(createSession(), XR_SUCCESS);
        // Index 2 because the session and device lines come first.
        EXPECT_EQ(logSince(mark)[2], c.line) << "once for the session";
        // A new picture size asks for a new swapchain, in the session's format.
        ASSERT_TRUE(recreateSwapchain(panelMain, 640, 360));
        ASSERT_EQ(runtime.swapchainCreates.size(), 3u);
        for (const XrSwapchainCreateInfo& info : runtime.swapchainCreates) {
            EXPECT_EQ(info.type, XR_TYPE_SWAPCHAIN_CREATE_INFO);
            EXPECT_EQ(info.next, nullptr);
            EXPECT_EQ(info.createFlags, 0u);
            // 0x21 is the colour attachment bit (0x01) together with the sampled bit (0x20).
            EXPECT_EQ(info.usageFlags, 0x21u);
            EXPECT_EQ(info.format, c.chosen);
            EXPECT_EQ(info.sampleCount, 1u);
            EXPECT_EQ(info.faceCount, 1u);
            EXPECT_EQ(info.arraySize, 1u);
            EXPECT_EQ(info.mipCount, 1u);
        }
        // Entry 0 is the main panel at its starting size; entry 2, made by the recreate call, is
        // the one at 640x360.
        EXPECT_EQ(runtime.swapchainCreates[0].width, 800u);
        EXPECT_EQ(runtime.swapchainCreates[0].height, 450u);
        // The pointer form of any_cast gives null rather than throwing when the stored type
        // differs, so the assertion below must come before any use.
        const Panel11* main = std::any_cast<Panel11>(&panel(panelMain).device.objects);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->images.size(), 3u);
        // The images must keep the runtime's order, because an acquired image is named by its
        // index.
        EXPECT_EQ(main->images[2].texture, runtime.texturesOf(panel(panelMain).swapchain)[2]);
        // Needed before the next case: a session created while the overlay is still up keeps the
        // old overlay, and its format would not be chosen again.
        ASSERT_EQ(destroySession(), XR_SUCCESS);
    }
}

// Sizes asked for and the sizes that must result.
struct SizeCase {
    uint32_t width, height, expectedWidth, expectedHeight;
};

// Width and height are handled separately, so the shape may change: 1920x1080 is cut to 1024x600
// and 100x50 is raised to 128x128. Odd sizes go up to the next even one, as 801x451 to 802x452.
TEST_F(OverlaySession, swapchainSizesAreClampedAndMadeEven) {
    start();
    for (const SizeCase c : {SizeCase{1920, 1080, 1024, 600},
                             {100, 50, 128, 128},
                             {801, 451, 802, 452},
                             {800, 450, 800, 450}}) {
        ASSERT_TRUE(recreateSwapchain(panelMain, c.width, c.height));
        EXPECT_EQ(runtime.swapchainCreates.back().width, c.expectedWidth);
        EXPECT_EQ(runtime.swapchainCreates.back().height, c.expectedHeight);
        EXPECT_EQ(panel(panelMain).width, c.expectedWidth);
        // The pixel buffer must follow the clamped size, not the one asked for, at four bytes a
        // pixel: 802x452 takes 1,450,016 bytes. A buffer of the old size would be overrun or read
        // short.
        EXPECT_EQ(panel(panelMain).pixels.size(), size_t(c.expectedWidth) * c.expectedHeight * 4);
        EXPECT_TRUE(panel(panelMain).skipNextFrame);
    }
}

// The first two replacements retire the old swapchain without destroying it. The third pushes out
// the oldest, so exactly one destroy is recorded, and it names the first handle.
TEST_F(OverlaySession, replacedSwapchainsLiveOnTwoDeep) {
    start();
    const XrSwapchain first = panel(panelMain).swapchain;
    ASSERT_TRUE(recreateSwapchain(panelMain, 640, 360));
    ASSERT_TRUE(recreateSwapchain(panelMain, 800, 450));
    EXPECT_TRUE(runtime.callsNamed("xrDestroySwapchain").empty());
    ASSERT_TRUE(recreateSwapchain(panelMain, 1024, 600));
    EXPECT_EQ(
        runtime.callsNamed("xrDestroySwapchain"),
        lines(
            {("xrDestroySwapchain(#" + std::to_string(ScriptedRuntime::id(first)) + ")").c_str()}));
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 4); // three of Main, one of Inputs
    // The new swapchain starts with the placeholder at its own size: yellow in the middle.
    const size_t middle = (size_t(300) * 1024 + 512) * 4;
    // Row 300, column 512 of a picture 1024 wide starts at byte 1,230,848; the byte after it is
    // the green channel.
    EXPECT_EQ(panel(panelMain).pixels[middle + 1], 224);
}

// The panel may change only once the runtime has accepted the new swapchain. The log names the
// size that was refused, while the panel keeps its old handle and its width of 800.
TEST_F(OverlaySession, aRefusedReplacementLeavesThePanelAsItWas) {
    start();
    const XrSwapchain before = panel(panelInputs).swapchain;
    runtime.fail("xrCreateSwapchain", XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED);
    EXPECT_FALSE(recreateSwapchain(panelInputs, 640, 360));
    EXPECT_EQ(log().back(), "ERROR: swapchain[1] 640x360 rechazada (-26).");
    EXPECT_EQ(panel(panelInputs).swapchain, before);
    EXPECT_EQ(panel(panelInputs).width, 800u);
}

TEST_F(OverlaySession, teardownSavesThenDestroysSwapchainsThenSpacesThenTheSession) {
    start();
    // Makes a retired swapchain, so the teardown has more than the current ones to destroy.
    ASSERT_TRUE(recreateSwapchain(panelMain, 640, 360));
    const auto id = [](auto handle) {
        return std::to_string(ScriptedRuntime::id(handle));
    };
    const std::string mainNow = id(panel(panelMain).swapchain);
    const std::string mainRetired = id(panel(panelMain).retiredSwapchains[0]);
    const std::string inputsNow = id(panel(panelInputs).swapchain);
    const std::string view = id(layerState.viewSpace);
    const std::string local = id(layerState.localSpace);
    std::vector<std::string> savedBeforeDestroy;
    // Copies the log at the first swapchain destroy and ignores the later ones. The copy ends with
    // SAVE[0], while SAVE[1] comes at the very end: each panel is saved just before its own
    // swapchains go, not both up front.
    runtime.onCall = [&](const std::string& call) {
        if (call.rfind("xrDestroySwapchain", 0) == 0 && savedBeforeDestroy.empty()) {
            savedBeforeDestroy = logSince(0);
        }
    };
    runtime.calls.clear();
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    // Within a panel the current swapchain goes before the retired one. The session comes last,
    // since spaces and swapchains are its children and die with it.
    EXPECT_EQ(runtime.calls, lines({("xrDestroySwapchain(#" + mainNow + ")").c_str(),
                                    ("xrDestroySwapchain(#" + mainRetired + ")").c_str(),
                                    ("xrDestroySwapchain(#" + inputsNow + ")").c_str(),
                                    ("xrDestroySpace(#" + view + ")").c_str(),
                                    ("xrDestroySpace(#" + local + ")").c_str(),
                                    ("xrDestroySession(#" + id(session) + ")").c_str()}));
    ASSERT_GE(savedBeforeDestroy.size(), 1u);
    EXPECT_EQ(savedBeforeDestroy.back(), "SAVE[0]: guardado (modo world)");
    EXPECT_EQ(log().back(), "SAVE[1]: guardado (modo world)");
    EXPECT_FALSE(layerState.overlayReady);
    EXPECT_EQ(layerState.session, session) << "the destroyed session's handle stays";
    EXPECT_EQ(machine().contextReferences, 0);
    // The panels must be back in their unbuilt state, or the next setup would start from dead
    // handles and old pixels. The recenter counter goes back to 0xFFFFFFFF, not to zero.
    for (const PanelState& p : layerState.panels) {
        EXPECT_EQ(p.swapchain, XR_NULL_HANDLE);
        EXPECT_TRUE(p.pixels.empty());
        EXPECT_FALSE(p.visible);
        EXPECT_EQ(p.lastRecenterRequest, 0xFFFFFFFFu);
    }
}

// Teardown can be reached from the session hook, from the instance hook and from the unload, so
// running it again must call nothing and save nothing.
TEST_F(OverlaySession, aSecondTeardownFindsNothingToDo) {
    start();
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    runtime.calls.clear();
    const size_t mark = logMark();
    teardownOverlay();
    onProcessDetach(false);
    EXPECT_TRUE(runtime.calls.empty()) << "unloading after a normal end calls no OpenXR function";
    EXPECT_EQ(logSince(mark), lines({"=== Tidewright_VR.dll DESCARGANDOSE ==="}));
}

TEST_F(OverlaySession, unloadingWithTheSessionStillAliveReleasesEverything) {
    start();
    // False means the library is unloaded while the process lives on: the runtime and Direct3D are
    // still there, so everything can be given back properly.
    onProcessDetach(false);
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 0);
    EXPECT_EQ(runtime.aliveCount(ObjectKind::space), 0);
    EXPECT_EQ(machine().contextReferences, 0);
    // Third from the end, because the two SAVE lines follow it.
    EXPECT_EQ(log()[log().size() - 3], "=== Tidewright_VR.dll DESCARGANDOSE ===");
    EXPECT_TRUE(configExists(panelMain));
}

TEST_F(OverlaySession, atProcessExitTeardownCallsNoOtherModuleButStillSaves) {
    start();
    runtime.calls.clear();
    // True means the process is ending. The layer then forgets its handles without calling out,
    // but the config files and its own mappings are still dealt with.
    onProcessDetach(true);
    EXPECT_TRUE(runtime.calls.empty()) << "the runtime's module may be gone";
    EXPECT_EQ(machine().contextReferences, 1) << "Direct3D may be gone: no Release";
    EXPECT_EQ(platform::host::layerTextures(), 4) << "nor of the layer's own textures";
    EXPECT_EQ(logSince(logMark() - 3),
              lines({"=== Tidewright_VR.dll DESCARGANDOSE ===", "SAVE[0]: guardado (modo world)",
                     "SAVE[1]: guardado (modo world)"}));
    EXPECT_FALSE(layerState.overlayReady);
    EXPECT_EQ(panel(panelMain).swapchain, XR_NULL_HANDLE);
    EXPECT_FALSE(layerState.device.objects.has_value());
    EXPECT_TRUE(machine().mappings.empty()) << "our own handles are still closed";

    // The process goes on to end: the runtime and Direct3D take their objects with them.
    machine().contextReferences = 0;
    // Collected first and destroyed in a second loop, because removing entries from the map while
    // walking it would invalidate the iterator.
    std::vector<ID3D11Texture2D*> own;
    for (const auto& [texture, record] : machine().textures) {
        if (record.layers) {
            own.push_back(texture);
        }
    }
    for (ID3D11Texture2D* texture : own) {
        platform::host::destroyTexture(texture);
    }
    runtime.endProcess();
    sessionAlive = false;
}

// OpenXR lets an application destroy its instance with its session alive: the session and
// what it holds go with the instance, so the layer gives its part back before and forgets it.
TEST_F(OverlaySession, anInstanceDestroyedWithItsSessionAliveTakesTheOverlayDownFirst) {
    start();
    frames(2);
    // Set in memory only. Finding scale=1.5 in the file later proves that the teardown wrote the
    // live state before clearing it.
    panel(panelMain).scale = 1.5f; // a placement only the live record holds
    const auto id = [](auto handle) {
        return std::to_string(ScriptedRuntime::id(handle));
    };
    const std::vector<std::string> handles = {id(session), id(panel(panelMain).swapchain),
                                              id(panel(panelInputs).swapchain),
                                              id(layerState.viewSpace), id(layerState.localSpace)};
    runtime.calls.clear();
    const size_t mark = logMark();
    // Fetched by name, as an application does, so this also covers the layer handing out its own
    // function for xrDestroyInstance.
    auto destroyInstance =
        reinterpret_cast<PFN_xrDestroyInstance>(lookup("xrDestroyInstance", instance));
    ASSERT_EQ(destroyInstance(instance), XR_SUCCESS);
    sessionAlive = false; // the instance took the application's session with it
    // There is no xrDestroySession here: that session belongs to the application and goes with the
    // instance.
    EXPECT_EQ(runtime.calls, lines({("xrDestroySwapchain(#" + handles[1] + ")").c_str(),
                                    ("xrDestroySwapchain(#" + handles[2] + ")").c_str(),
                                    ("xrDestroySpace(#" + handles[3] + ")").c_str(),
                                    ("xrDestroySpace(#" + handles[4] + ")").c_str(),
                                    ("xrDestroyInstance(#" + id(instance) + ")").c_str()}));
    EXPECT_EQ(eventsSince(mark),
              lines({"SAVE[0]: guardado (modo world)", "SAVE[1]: guardado (modo world)"}));
    EXPECT_NE(configFile(panelMain).find("scale=1.5\r\n"), std::string::npos)
        << configFile(panelMain);
    EXPECT_EQ(machine().contextReferences, 0);
    EXPECT_EQ(layerState.session, XR_NULL_HANDLE);
    EXPECT_EQ(layerState.instance, XR_NULL_HANDLE);

    // Nothing names the dead handles again: not a second teardown, not the unload.
    runtime.calls.clear();
    teardownOverlay();
    onProcessDetach(false);
    EXPECT_EQ(runtime.calls, std::vector<std::string>{});
    // Two past the mark skips the SAVE lines, leaving the unload's own line as the only one added
    // since.
    EXPECT_EQ(logSince(mark + 2), lines({"=== Tidewright_VR.dll DESCARGANDOSE ==="}));
}

TEST_F(OverlaySession, anInstanceDestroyedAfterItsSessionCallsOnlyTheRuntime) {
    start();
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    runtime.calls.clear();
    const size_t mark = logMark();
    // The overlay is already down, so the hook passes the call on and neither saves nor logs.
    EXPECT_EQ(hookDestroyInstance(instance), XR_SUCCESS);
    EXPECT_EQ(runtime.calls,
              lines({("xrDestroyInstance(#" + std::to_string(ScriptedRuntime::id(instance)) + ")")
                         .c_str()}));
    EXPECT_EQ(logSince(mark), std::vector<std::string>{});
}

// The hook must compare the instance it is given with the one the session belongs to. Tearing down
// for any instance would remove the panels from a session still running.
TEST_F(OverlaySession, anotherInstanceGoingLeavesTheSessionsOverlayAlone) {
    start();
    // Kept aside because createInstance() overwrites the fixture's handle with the second
    // instance.
    const XrInstance first = instance;
    ASSERT_EQ(createInstance(), XR_SUCCESS); // a second instance, without a session
    ASSERT_EQ(hookDestroyInstance(instance), XR_SUCCESS);
    EXPECT_TRUE(layerState.overlayReady);
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 2);
    frames(2);
    EXPECT_EQ(lastFrame().quads().size(), 2u);
    ASSERT_EQ(hookDestroyInstance(first), XR_SUCCESS);
    sessionAlive = false;
    EXPECT_FALSE(layerState.overlayReady);
}

TEST_F(OverlaySession, withoutANextDestroyInstanceTheHookStillTearsDown) {
    // Set before start() so the layer never finds a next function. The hook must still clean up
    // and report success, and the test then destroys the runtime's instance directly.
    runtime.lack("xrDestroyInstance");
    start();
    EXPECT_EQ(hookDestroyInstance(instance), XR_SUCCESS);
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 0);
    EXPECT_EQ(runtime.aliveCount(ObjectKind::space), 0);
    ScriptedRuntime::destroyInstance(instance); // the application's own
    sessionAlive = false;
}

TEST_F(OverlaySession, aSessionThatNeverGotAnOverlaySavesNothing) {
    // The executable name decides whether an overlay is built, so it is changed before anything
    // starts.
    machine().executable = "C:\\Other\\app.exe";
    start();
    EXPECT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_FALSE(configExists(panelMain));
    // Still the last line after the session has ended, which shows that the teardown logged
    // nothing either.
    EXPECT_EQ(log().back(), "Proceso no-iRacing: overlay desactivado (fail-closed).");
}

TEST_F(OverlaySession, withoutANextDestroySessionTheHookStillTearsDown) {
    runtime.lack("xrDestroySession");
    start();
    EXPECT_EQ(destroySession(), XR_SUCCESS);
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 0);
    ScriptedRuntime::destroySession(session); // the application's own session
}

// The overlay keeps its spaces from the first session, so the count stays at 2 instead of 4, and
// just the session line is logged. Only layerState.session moves to the newer handle.
TEST_F(OverlaySession, aSecondSessionWithoutDestroyKeepsTheOverlay) {
    start();
    const XrSession first = session;
    const XrSpace view = layerState.viewSpace;
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_EQ(layerState.session, session);
    EXPECT_EQ(layerState.viewSpace, view);
    EXPECT_EQ(runtime.spaceCreates.size(), 2u);
    EXPECT_EQ(log().back(), "xrCreateSession OK. Inicializando overlay.");
    // The application ends the second session first; the layer tears the overlay down then.
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    // Ended directly in the runtime, past the layer, since the fixture's session handle now names
    // the second one.
    ScriptedRuntime::destroySession(first);
}

TEST_F(OverlaySession, aNewSessionBuildsTheOverlayAgainAndShowsHiddenPanels) {
    start();
    // The comma operator runs the three frames first and reads the counter afterwards.
    const uint64_t framesBefore = (frames(3), layerState.frameCounter);
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    const size_t mark = logMark();
    ASSERT_EQ(createSession(), XR_SUCCESS);
    EXPECT_TRUE(layerState.overlayReady);
    // Teardown leaves both panels hidden, so the new setup has to show them again or the overlay
    // would be ready but unseen.
    EXPECT_TRUE(panel(panelMain).visible);
    EXPECT_TRUE(panel(panelInputs).visible);
    // Loaded this time instead of the defaults, because the teardown of the first session wrote
    // the file.
    EXPECT_EQ(logSince(mark)[5], "LOAD[0]: config cargada (modo world)");
    EXPECT_EQ(runtime.spaceCreates.size(), 4u);
    frames(2);
    EXPECT_EQ(layerState.frameCounter, framesBefore + 2) << "the frame counter keeps counting";
    EXPECT_EQ(lastFrame().quads().size(), 2u);
}
