// Loading, negotiation with the loader, instance creation, function lookup, and the log.
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "host/harness.h"
#include "layer/log.h"
#include "sim/host_gate.h"

namespace fs = std::filesystem;

// Takes the layer through the loader's steps of load, negotiation, instance creation and function
// lookup, and then checks the simulator gate and the log by themselves. Instance creation is what
// fills the table of next functions, so the tests look at the hooks both before and after it.
// Results are read from return codes, the layer state, the calls and lookups the scripted runtime
// recorded, and the log file. A test that plays another process must set the executable before it
// loads the layer or calls the gate.
class LayerSpine : public LayerHarness {};

TEST_F(LayerSpine, loadingLogsTheLoadLineAndTheGateWithCrLf) {
    attach();
    // Compares the raw file, because log() cuts off the timestamps. The load line comes before the
    // gate's verdict.
    EXPECT_EQ(rawLog(), "[14:03:07.042] === Tidewright_VR.dll CARGADA (Dual-Quad) ===\r\n"
                        "[14:03:07.042] Proceso: C:\\Program Files (x86)\\iRacing\\"
                        "iRacingSim64DX11.exe | iRacing=SI\r\n");
    EXPECT_TRUE(layerState.hostIsSimulator);
}

TEST_F(LayerSpine, rightAfterLoadNothingIsSetUp) {
    attach();
    // Loading sets up no overlay, session or device; the panels merely hold their starting values.
    EXPECT_FALSE(layerState.overlayReady);
    EXPECT_EQ(layerState.activePanel, panelMain);
    EXPECT_EQ(layerState.session, XR_NULL_HANDLE);
    EXPECT_EQ(layerState.device.api, nullptr);
    for (const PanelState& p : layerState.panels) {
        EXPECT_TRUE(p.visible);
        EXPECT_EQ(p.width, 800u);
        EXPECT_EQ(p.height, 450u);
        EXPECT_EQ(p.swapchain, XR_NULL_HANDLE);
        EXPECT_EQ(p.mapping, nullptr);
        EXPECT_EQ(p.lastFrameId, 0xFFFFFFFFu);
    }
}

TEST_F(LayerSpine, unloadWithoutSessionLogsAndReleasesNothing) {
    attach();
    onProcessDetach(false);
    EXPECT_EQ(log().back(), "=== Tidewright_VR.dll DESCARGANDOSE ===");
    // With no session there is nothing to hand back, so unloading must not call into the runtime
    // at all.
    EXPECT_TRUE(runtime.calls.empty());
}

// A range of interface versions offered by the loader and the answer the layer owes it.
struct InterfaceRange {
    uint32_t min, max;
    XrResult expected;
};

TEST_F(LayerSpine, negotiationAcceptsOnlyRangesThatHoldVersionOne) {
    // 1..5 passes because version 1 is inside it, although the loader knows newer ones; 2..3 lies
    // wholly above version 1 and 0..0 wholly below.
    for (const InterfaceRange range : {InterfaceRange{0, 1, XR_SUCCESS},
                                       {1, 1, XR_SUCCESS},
                                       {1, 5, XR_SUCCESS},
                                       {2, 3, XR_ERROR_INITIALIZATION_FAILED},
                                       {0, 0, XR_ERROR_INITIALIZATION_FAILED}}) {
        XrNegotiateLoaderInfo loader{XR_LOADER_INTERFACE_STRUCT_LOADER_INFO, 1, sizeof loader,
                                     range.min, range.max};
        // Made anew for each range, so nothing written by an accepted negotiation carries over to
        // the next case.
        XrNegotiateApiLayerRequest request{XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST, 1,
                                           sizeof request};
        EXPECT_EQ(xrNegotiateLoaderApiLayerInterface(&loader, "L", &request), range.expected)
            << range.min << ".." << range.max;
    }
}

TEST_F(LayerSpine, successfulNegotiationHandsOutTheEntryPoints) {
    XrNegotiateLoaderInfo loader{XR_LOADER_INTERFACE_STRUCT_LOADER_INFO, 1, sizeof loader, 1, 1};
    XrNegotiateApiLayerRequest request{XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST, 1,
                                       sizeof request};
    ASSERT_EQ(xrNegotiateLoaderApiLayerInterface(&loader, "XR_APILAYER_TW_x", &request),
              XR_SUCCESS);
    EXPECT_EQ(request.layerInterfaceVersion, 1u);
    // XrVersion packs major, minor and patch into one 64-bit number, hence the suffix.
    EXPECT_EQ(request.layerApiVersion, 0x100010000002Bull);
    EXPECT_EQ(request.getInstanceProcAddr, &hookGetInstanceProcAddr);
    EXPECT_EQ(request.createApiLayerInstance, &hookCreateApiLayerInstance);
    EXPECT_EQ(log(), lines({"xrNegotiateLoaderApiLayerInterface OK (layer=XR_APILAYER_TW_x)"}));

    // A null layer name is not an error: the negotiation succeeds and the log shows a question
    // mark in its place.
    ASSERT_EQ(xrNegotiateLoaderApiLayerInterface(&loader, nullptr, &request), XR_SUCCESS);
    EXPECT_EQ(log().back(), "xrNegotiateLoaderApiLayerInterface OK (layer=?)");
}

TEST_F(LayerSpine, refusedNegotiationWritesAndLogsNothing) {
    XrNegotiateLoaderInfo loader{XR_LOADER_INTERFACE_STRUCT_LOADER_INFO, 1, sizeof loader, 1, 1};
    // The struct version 2 is what gets this request refused. 77 and 88 fill the two version
    // fields the layer would write, so that a write shows up in the comparison.
    const XrNegotiateApiLayerRequest untouched{XR_LOADER_INTERFACE_STRUCT_API_LAYER_REQUEST, 2,
                                               sizeof untouched, 77, 88};
    XrNegotiateApiLayerRequest request = untouched;
    EXPECT_EQ(xrNegotiateLoaderApiLayerInterface(&loader, "L", &request),
              XR_ERROR_INITIALIZATION_FAILED);
    // Compares the whole structure, including the function pointers a success would fill in.
    EXPECT_EQ(std::memcmp(&request, &untouched, sizeof request), 0);

    // Starts again from the untouched copy and corrects the struct version, so that the wrong type
    // alone is the reason for refusal.
    request = untouched;
    request.structVersion = 1;
    request.structType = XR_LOADER_INTERFACE_STRUCT_RUNTIME_REQUEST;
    EXPECT_EQ(xrNegotiateLoaderApiLayerInterface(&loader, "L", &request),
              XR_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(xrNegotiateLoaderApiLayerInterface(nullptr, "L", &request),
              XR_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(xrNegotiateLoaderApiLayerInterface(&loader, "L", nullptr),
              XR_ERROR_INITIALIZATION_FAILED);
    EXPECT_FALSE(configExists(panelMain));
    // Even the log file has no content: a refusal is reported through the return code alone.
    EXPECT_EQ(rawLog(), "");
}

TEST_F(LayerSpine, instanceCreationMovesTheChainOnAndLooksUpTheFrameFunctions) {
    // Negotiation goes first, in the order the loader follows.
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    ASSERT_EQ(createInstance(), XR_SUCCESS);
    EXPECT_EQ(layerState.instance, instance);
    // The runtime, the last entry, sees the chain moved on by one.
    EXPECT_EQ(runtime.lastLayerCreateInfoCopy.nextInfo, nullptr);
    EXPECT_EQ(runtime.lastLayerCreateInfoCopy.structSize, sizeof(XrApiLayerCreateInfo));
    // The layer asks the next entry for these five functions, in this order, so that its hooks can
    // pass calls on.
    EXPECT_EQ(runtime.lookups, lines({"xrCreateSession", "xrDestroySession", "xrEndFrame",
                                      "xrWaitFrame", "xrDestroyInstance"}));
    // The resolved pointer is the runtime's own function and not the layer's hook; with the hook
    // stored here, forwarding a frame would call itself.
    EXPECT_EQ(layerState.nextLayer.xrEndFrame, &ScriptedRuntime::endFrame);
    EXPECT_EQ(log().back(), "Capa Tidewright vinculada. xrEndFrame/xrWaitFrame interceptados.");
}

TEST_F(LayerSpine, instanceRefusedDownstreamReturnsItsCodeAndLogsNoBinding) {
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    // Scripted before the call, so the refusal comes from below the layer and its code has to come
    // back unchanged.
    runtime.fail("xrCreateApiLayerInstance", XR_ERROR_RUNTIME_UNAVAILABLE);
    EXPECT_EQ(createInstance(), XR_ERROR_RUNTIME_UNAVAILABLE);
    EXPECT_EQ(layerState.instance, XR_NULL_HANDLE);
    // The next lookup function is kept even though the creation failed, while the frame functions
    // stay unresolved.
    EXPECT_EQ(layerState.nextLayer.xrGetInstanceProcAddr, &ScriptedRuntime::getInstanceProcAddr);
    EXPECT_EQ(layerState.nextLayer.xrEndFrame, nullptr);
    EXPECT_EQ(log().size(), 1u); // the negotiation line only
}

TEST_F(LayerSpine, instanceCreationWithoutNextEntryFails) {
    XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
    // The members not listed are zero, so nextInfo is null and there is no entry to pass the call
    // to.
    XrApiLayerCreateInfo layerInfo{XR_LOADER_INTERFACE_STRUCT_API_LAYER_CREATE_INFO, 1,
                                   sizeof layerInfo};
    // The first call has no layer info at all, the second has one whose chain is empty. Both must
    // be refused before a pointer is followed.
    EXPECT_EQ(hookCreateApiLayerInstance(&info, nullptr, &instance),
              XR_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(hookCreateApiLayerInstance(&info, &layerInfo, &instance),
              XR_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(rawLog(), "");
}

TEST_F(LayerSpine, lookupAnswersSixNamesItselfAndPassesTheRestOn) {
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    // Before any instance: the hooks resolve, other names have nowhere to go.
    EXPECT_EQ(lookup("xrCreateSession"), reinterpret_cast<PFN_xrVoidFunction>(&hookCreateSession));
    PFN_xrVoidFunction unknown = nullptr;
    // Without an instance there is no next lookup function yet, so a name the layer does not hook
    // is answered with an error.
    EXPECT_EQ(hookGetInstanceProcAddr(XR_NULL_HANDLE, "xrLocateSpace", &unknown),
              XR_ERROR_FUNCTION_UNSUPPORTED);

    ASSERT_EQ(createInstance(), XR_SUCCESS);
    // Creating the instance made lookups of its own; clearing them leaves the ones caused by this
    // test.
    runtime.lookups.clear();
    EXPECT_EQ(lookup("xrCreateApiLayerInstance", instance),
              reinterpret_cast<PFN_xrVoidFunction>(&hookCreateApiLayerInstance));
    EXPECT_EQ(lookup("xrDestroySession", instance),
              reinterpret_cast<PFN_xrVoidFunction>(&hookDestroySession));
    EXPECT_EQ(lookup("xrEndFrame", instance), reinterpret_cast<PFN_xrVoidFunction>(&hookEndFrame));
    // A hooked name is answered for a null instance too, even after an instance exists.
    EXPECT_EQ(lookup("xrWaitFrame", XR_NULL_HANDLE),
              reinterpret_cast<PFN_xrVoidFunction>(&hookWaitFrame));
    EXPECT_EQ(lookup("xrDestroyInstance", instance),
              reinterpret_cast<PFN_xrVoidFunction>(&hookDestroyInstance));
    EXPECT_TRUE(runtime.lookups.empty()) << "hooks are answered without asking the runtime";

    // The lookup function itself is not among the hooked names, so the caller receives the
    // runtime's pointer.
    EXPECT_EQ(lookup("xrGetInstanceProcAddr", instance),
              reinterpret_cast<PFN_xrVoidFunction>(&ScriptedRuntime::getInstanceProcAddr));
    // Names must match in case and in full length: one in lower case and one with a letter too
    // many both go on to the runtime, which does not know them.
    EXPECT_EQ(lookup("xrendframe", instance), nullptr);
    EXPECT_EQ(lookup("xrEndFrameX", instance), nullptr);
    EXPECT_EQ(runtime.lookups, lines({"xrGetInstanceProcAddr", "xrendframe", "xrEndFrameX"}));

    PFN_xrVoidFunction function = nullptr;
    // A null name matches no hook and is handed on as it is; the runtime's record shows that it
    // arrived.
    EXPECT_EQ(hookGetInstanceProcAddr(instance, nullptr, &function), XR_ERROR_FUNCTION_UNSUPPORTED);
    EXPECT_EQ(runtime.lookups.back(), "(null)");
}

TEST_F(LayerSpine, hooksWithoutANextFunctionReturnTheirOwnCodes) {
    XrSession created = XR_NULL_HANDLE;
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
    // No instance was created, so the table of next functions is empty and each hook has to answer
    // by itself.
    EXPECT_EQ(hookCreateSession(XR_NULL_HANDLE, &info, &created), XR_ERROR_INITIALIZATION_FAILED);
    XrFrameState state{XR_TYPE_FRAME_STATE};
    EXPECT_EQ(hookWaitFrame(XR_NULL_HANDLE, nullptr, &state), XR_ERROR_INITIALIZATION_FAILED);
    EXPECT_EQ(hookEndFrame(XR_NULL_HANDLE, nullptr), XR_ERROR_FUNCTION_UNSUPPORTED);
    // The two destroy hooks report success, unlike the others, as there is nothing below them to
    // take down.
    EXPECT_EQ(hookDestroySession(XR_NULL_HANDLE), XR_SUCCESS);
    EXPECT_EQ(hookDestroyInstance(XR_NULL_HANDLE), XR_SUCCESS);
}

TEST_F(LayerSpine, outsideTheSimulatorTheLayerStillLinksItselfIn) {
    machine().executable = "C:\\Games\\Other\\game.exe";
    start();
    EXPECT_FALSE(layerState.hostIsSimulator);
    // The whole log, in order: the layer still joins the chain and creates the session, and turns
    // the overlay off at that point.
    EXPECT_EQ(log(), lines({"=== Tidewright_VR.dll CARGADA (Dual-Quad) ===",
                            "Proceso: C:\\Games\\Other\\game.exe | iRacing=NO",
                            "xrNegotiateLoaderApiLayerInterface OK "
                            "(layer=XR_APILAYER_TIDEWRIGHT_overlay)",
                            "Capa Tidewright vinculada. xrEndFrame/xrWaitFrame interceptados.",
                            "xrCreateSession OK. Inicializando overlay.",
                            "Proceso no-iRacing: overlay desactivado (fail-closed)."}));
    EXPECT_EQ(frame(), XR_SUCCESS);
    EXPECT_EQ(lastFrame().address, &application.info) << "frames pass through untouched";
}

// A path as raw bytes, and whether the gate should take it for the simulator.
struct GateCase {
    std::string path; // as the system returns it: cut to 259 characters, as MAX_PATH has it
    bool simulator;
};

TEST_F(LayerSpine, hostGateMatchesTheLettersAnywhereInWhatTheSystemReturned) {
    // 3 + 246 + 1 = 250 characters. The nine of "x\iracing" bring it to 259, so the match ends on
    // the very last one; the other long case has it near the start, 11 + 248 = 259.
    const std::string deep = "C:\\" + std::string(246, 'a') + "\\"; // 250 characters
    const GateCase cases[] = {
        {"D:\\Sims\\IrAcInG\\bin\\sim.exe", true},
        {"C:\\x\\IRACINGSIM64.EXE", true},
        {"C:\\iRacing.exe", true},
        {"C:\\i-racing\\sim.exe", false},
        {"C:\\i racing\\sim.exe", false},
        {"C:\\\xCDRACING\\sim.exe", false}, // an accented capital I is not folded
        {"iracin", false},
        {"", false},
        // The longest path the system returns, searched and logged whole by the layer.
        {deep + "x\\iracing", true},
        {"C:\\iRacing\\" + std::string(248, 'b'), true},
    };
    for (const GateCase& c : cases) {
        machine().executable = c.path;
        // The log grows from case to case, so each one compares what was written after its own
        // mark.
        const size_t mark = logMark();
        EXPECT_EQ(checkHostProcess(), c.simulator) << c.path;
        EXPECT_EQ(logSince(mark), std::vector<std::string>{"Proceso: " + c.path + " | iRacing=" +
                                                           (c.simulator ? "SI" : "NO")})
            << "the path in full, as the system returned it";
    }
}

TEST_F(LayerSpine, twoSessionsInAProcessThatFailedTheGateBothStayWithoutPanels) {
    machine().executable = "C:\\Games\\other.exe";
    start();
    // The second session runs in the same process without loading the layer again, so the verdict
    // from the first load has to hold for it.
    ASSERT_EQ(destroySession(), XR_SUCCESS);
    ASSERT_EQ(createSession(), XR_SUCCESS);
    frames(3);
    EXPECT_FALSE(layerState.overlayReady);
    EXPECT_EQ(log().back(), "Proceso no-iRacing: overlay desactivado (fail-closed).");
    EXPECT_FALSE(configExists(panelMain));
    // No swapchain is alive in the runtime, neither from this session nor left over from the
    // first.
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 0);
}

TEST_F(LayerSpine, logLinesCarryTheTimestampAndAnyMessage) {
    // All zeros shows the padding: two digits for hours, minutes and seconds, three for
    // milliseconds.
    machine().time = {0, 0, 0, 0};
    // An empty message still writes a line, with the timestamp and the space after it.
    layerLog("");
    machine().time = {23, 59, 59, 999};
    // 0.45f is stored as slightly less than 0.45; rounding to six decimals gives 0.450000, where
    // cutting off would give 0.449999.
    layerLog("codigo " + decimal(int32_t(-6)) + " escala " + sixDecimals(0.45f));
    layerLog("menos " + sixDecimals(-0.55f) + " uno " + sixDecimals(1.0f));
    EXPECT_EQ(rawLog(), "[00:00:00.000] \r\n"
                        "[23:59:59.999] codigo -6 escala 0.450000\r\n"
                        "[23:59:59.999] menos -0.550000 uno 1.000000\r\n");
}

TEST_F(LayerSpine, dataFolderIsCreatedAgainAfterItWasDeleted) {
    layerLog("primera");
    EXPECT_EQ(dataDirectory(), documents + "\\iRacing\\TidewrightVR");
    // Removes the parent folder as well, so the next line has to create both levels again.
    fs::remove_all(documents + "/iRacing");
    layerLog("segunda");
    // The first message went with the deleted folder, so the log holds the second one alone.
    EXPECT_EQ(log(), lines({"segunda"})) << "a new log file in a new folder";
    layerLog("tercera");
    EXPECT_EQ(log(), lines({"segunda", "tercera"})) << "an existing file is appended to";
}

TEST_F(LayerSpine, withoutDocumentsFolderTheLogGoesToTheCurrentFolder) {
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end for the tests that follow.
    const fs::path previous = fs::current_path();
    // The current folder becomes the documents folder, so the fallback file has a known place to
    // be looked for.
    fs::current_path(documents);
    machine().documentsAvailable = false;
    EXPECT_EQ(dataDirectory(), ".");
    layerLog("aqui");
    EXPECT_TRUE(fs::exists(documents + "/tidewright_vr.log"));
    // The usual folder must not appear, although its parent is right here and could be written to.
    EXPECT_FALSE(fs::exists(documents + "/iRacing"));
    fs::current_path(previous);
}

TEST_F(LayerSpine, aLogThatCannotBeOpenedLosesTheLineSilently) {
    // A folder with the log's name makes opening the file for writing fail.
    fs::create_directories(dataFolder() + "/tidewright_vr.log"); // a folder in its place
    layerLog("perdida");
    // The call returned normally and left the folder in place: a log that fails must not disturb
    // the simulator.
    EXPECT_TRUE(fs::is_directory(dataFolder() + "/tidewright_vr.log"));
}
