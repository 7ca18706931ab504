// Configuration file: the input is the file; it loads within the rules, and what it saves
// comes back byte for byte.
#include <fstream>
#include <sstream>

#include "config/panel_config.h"
#include "fuzz/fuzz_world.h"
#include "placement/pose_math.h"

namespace {

FuzzWorld& world() {
    static FuzzWorld instance;
    return instance;
}

std::string path() {
    return world().dataFolder() + "/vr_main_config.txt";
}

// Both loads start from this same state, so the second cannot inherit a value the first left
// behind. The default orientation is a turn of -8 degrees about x: the sine and cosine of 4
// degrees are 0.069756 and 0.997564.
void freshPanel(PanelState& panel) {
    panel = PanelState{};
    panel.id = panelMain;
    panel.configFileName = "vr_main_config.txt";
    panel.defaultPose = {{-0.069756f, 0.0f, 0.0f, 0.997564f}, {0.30f, -0.12f, -0.55f}};
    panel.pose = panel.defaultPose;
}

std::string saved(PanelState& panel) {
    savePanelConfig(panel);
    std::ifstream file(path(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world().reset();
    std::filesystem::create_directories(world().dataFolder());
    {
        // The inner block closes the stream, which flushes the input to disk before
        // loadPanelConfig opens it.
        std::ofstream file(path(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    layerState.hostIsSimulator = true;
    layerState.overlayReady = true;
    PanelState& panel = layerState.panels[panelMain];
    freshPanel(panel);
    loadPanelConfig(panel);
    FUZZ_CHECK(panel.scale >= 0.3f && panel.scale <= 3.0f);
    FUZZ_CHECK(!isDegenerateQuat(panel.pose.orientation));
    FUZZ_CHECK(panel.hasCarPoseAtFix == (panel.anchorMode == AnchorMode::car));

    const std::string first = saved(panel);
    // The input itself may be malformed, so it is not compared with the output; the first save is
    // loaded into a reset panel and must save again to identical bytes.
    freshPanel(panel);
    loadPanelConfig(panel);
    const std::string second = saved(panel);
    FUZZ_CHECK(first == second);
    return 0;
}
