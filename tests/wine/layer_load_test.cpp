// The real DLL, loaded as the OpenXR loader loads it: the load line, negotiation, the host
// gate's verdict on this program's own path, instance creation and the unload line.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "support/wine_support.h"

namespace {

// Changes only which log lines are expected, never what the layer does. The layer judges by the
// program's path, so the argument has to agree with where the program was started from.
bool expectSimulator = false;

// A null module means the program of this process, not the layer's DLL, and that is the path the
// layer logs.
std::string ownPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

} // namespace

TEST(LayerLoad, loadsNegotiatesLinksInAndUnloads) {
    removeDataFolder();
    LoadedLayer layer;
    ASSERT_TRUE(layer.load()) << layerDllPath();
    std::vector<std::string> log = logMessages();
    // Exact because the data folder was removed first: the log holds this load and nothing older.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "=== Tidewright_VR.dll CARGADA (Dual-Quad) ===");
    EXPECT_EQ(log[1], "Proceso: " + ownPath() + " | iRacing=" + (expectSimulator ? "SI" : "NO"));

    ASSERT_EQ(layer.negotiateAsLoader(), XR_SUCCESS);
    EXPECT_EQ(logMessages().back(),
              "xrNegotiateLoaderApiLayerInterface OK (layer=XR_APILAYER_TIDEWRIGHT_overlay)");

    ScriptedRuntime runtime;
    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(layer.createInstance(runtime, instance), XR_SUCCESS);
    EXPECT_EQ(logMessages().back(),
              "Capa Tidewright vinculada. xrEndFrame/xrWaitFrame interceptados.");
    auto endFrame = layer.get<PFN_xrEndFrame>(instance, "xrEndFrame");
    EXPECT_NE(endFrame, nullptr);
    // Only intercepted functions are replaced. xrLocateSpace, checked next, comes back as the
    // runtime's own pointer, so calls to it bypass the layer.
    EXPECT_NE(endFrame, &ScriptedRuntime::endFrame) << "xrEndFrame is the layer's own";
    EXPECT_EQ(layer.get<PFN_xrLocateSpace>(instance, "xrLocateSpace"),
              &ScriptedRuntime::locateSpace);

    // A session without a D3D11 binding: the simulator's gets no overlay for want of a device,
    // any other process for want of being the simulator.
    auto createSession = layer.get<PFN_xrCreateSession>(instance, "xrCreateSession");
    // A graphics binding would hang on the next pointer, which stays null here. The session must
    // succeed all the same: a missing overlay may not cost the application its session.
    XrSessionCreateInfo info{XR_TYPE_SESSION_CREATE_INFO};
    XrSession session = XR_NULL_HANDLE;
    ASSERT_EQ(createSession(instance, &info, &session), XR_SUCCESS);
    EXPECT_EQ(logMessages().back(), expectSimulator
                                        ? "ERROR: sin D3D11 binding."
                                        : "Proceso no-iRacing: overlay desactivado (fail-closed).");
    auto destroySession = layer.get<PFN_xrDestroySession>(instance, "xrDestroySession");
    EXPECT_EQ(destroySession(session), XR_SUCCESS);

    layer.unload();
    EXPECT_EQ(logMessages().back(), "=== Tidewright_VR.dll DESCARGANDOSE ===");
    EXPECT_EQ(runtime.violations, std::vector<std::string>{});

    // Read as raw bytes, to check the time stamp, such as [12:34:56.789], and the line ends.
    const std::string text = readFile(dataFolder() + "\\tidewright_vr.log");
    EXPECT_TRUE(std::regex_search(text, std::regex("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] ===")));
    size_t lineEnds = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            EXPECT_EQ(text[i - 1], '\r') << "line end at byte " << i;
            ++lineEnds;
        }
    }
    EXPECT_EQ(lineEnds, logMessages().size());
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv. Only the exact text
    // --simulator=1 counts; without it the test expects the verdict for any other process.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--simulator=1") == 0) {
            expectSimulator = true;
        }
    }
    return RUN_ALL_TESTS();
}
