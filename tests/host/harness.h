// The host tests' world: a fresh layer state, simulated machine and scripted runtime per test,
// and a small vocabulary to play the simulator and the driver.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layer/hooks.h"
#include "layer/layer_state.h"
#include "platform/host/host_platform.h"
#include "support/host_session.h"

namespace vk {
constexpr int leftButton = 0x01, rightButton = 0x02, middleButton = 0x04, tab = 0x09;
constexpr int shift = 0x10, control = 0x11;
} // namespace vk

constexpr const char* simulatorPath = "C:\\Program Files (x86)\\iRacing\\iRacingSim64DX11.exe";

// The graphics binding the session's create info carries.
enum class Binding { d3d11, nullDevice, none, d3d12, d3d12NullQueue, vulkan, openGl };

class FrameSourceRegion;

class LayerHarness : public ::testing::Test {
protected:
    // The world is fresh before any member of a derived fixture (a region, say) is made.
    LayerHarness();
    void TearDown() override;

    platform::host::HostPlatform& machine() { return platform::host::world(); }
    ScriptedRuntime runtime;

    // The loader's part.
    void attach();
    XrResult negotiate(const char* layerName = "XR_APILAYER_TIDEWRIGHT_overlay");
    XrResult createInstance();
    PFN_xrVoidFunction lookup(const char* name, XrInstance instance = XR_NULL_HANDLE);

    // The simulator's part.
    XrResult createSession() { return createSession(binding); }
    XrResult createSession(Binding with);
    // What start() and createSession() bind the session to.
    Binding binding = Binding::d3d11;
    XrResult destroySession();
    // attach, negotiate, instance and session: the overlay is built.
    void start();
    // The same for the walks, whose runtime may refuse any of it: false when it gave no session.
    bool startAsItComes();
    // One xrWaitFrame and one xrEndFrame with `layers` projection layers of the application.
    XrResult frame(uint32_t layers = 1);
    XrResult endFrameOnly(uint32_t layers = 1);
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            frame();
        }
    }
    const SubmittedFrame& lastFrame() const { return runtime.frames.back(); }
    // The quad a panel contributed to the last submitted frame, or null.
    const XrCompositionLayerQuad* lastQuad(PanelId id) const;

    // The driver's part.
    void press(std::initializer_list<int> keys);
    void release(std::initializer_list<int> keys);
    // Ctrl+Shift+key down for one frame, then the key up for one frame, then Ctrl and Shift up
    // for the next.
    void shortcut(int key);
    void moveCursor(int32_t x, int32_t y) { machine().cursor = {x, y}; }
    // A driver's first minutes, as the walks play them: Main's picture at a new size (a new
    // swapchain), a recentre, and Main fixed to the car with a double click; `step(n)` plays n
    // frames the walk's way.
    void driversFirstMinutes(FrameSourceRegion& main, uint32_t width, uint32_t height,
                             const std::function<void(int)>& step);
    void wait(uint64_t milliseconds) { machine().tick += milliseconds; }

    // What the outside sees.
    std::vector<std::string> log() const; // messages, timestamps cut off
    std::vector<std::string> logSince(size_t mark) const;
    // The same without the INJECT and HEARTBEAT lines that every shown frame may add.
    std::vector<std::string> eventsSince(size_t mark) const;
    // The last message that is not an INJECT or HEARTBEAT line.
    std::string lastEvent() const { return lastLine(""); }
    // The last message that starts with `prefix`, or "" when there is none; INJECT and
    // HEARTBEAT lines only when the prefix asks for them.
    std::string lastLine(const std::string& prefix) const;
    size_t logMark() const { return log().size(); }
    std::string rawLog() const;
    std::string dataFolder() const; // host path of the data folder
    // A panel's file in the data folder, or in the folder of `car` under "cars".
    std::string configFile(PanelId id, const std::string& car = "") const;
    bool configExists(PanelId id, const std::string& car = "") const;
    void writeConfig(PanelId id, const std::string& text, const std::string& car = "");
    std::vector<uint8_t> textureBytes(PanelId id) const; // what the panel's last upload holds

    PanelState& panel(PanelId id) { return layerState.panels[id]; }
    // A new swapchain for the panel, as a size change of its picture asks for.
    bool recreateSwapchain(PanelId id, uint32_t width, uint32_t height);

    HostSession host;
    XrInstance& instance = host.instance;
    XrSession& session = host.session;
    bool sessionAlive = false;
    std::string documents;

    ApplicationFrame application;
};

std::vector<std::string> lines(std::initializer_list<const char*> texts);
