/*
 * Drives the layer through its loader entry points against a simulated platform and runtime, then
 * reads back what it did. The constructor resets the shared world and layer state, after which a
 * test attaches, negotiates, creates an instance and a session, and runs frames while changing
 * keys. Results are read from the runtime's recorded frames, the log and config files in a
 * temporary folder, and texture contents. TearDown ends a session still alive, checks that nothing
 * was left behind and deletes the folder.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/harness.h"
#include "overlay/swapchains.h"
#include "support/host_textures.h"
#include "support/regions.h"
#include "support/shortcut.h"

namespace fs = std::filesystem;
using platform::host::world;

std::vector<std::string> lines(std::initializer_list<const char*> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
}

// The world and layerState outlive a single harness, so both are replaced here; otherwise keys,
// handles or panel state from one test would reach the next.
LayerHarness::LayerHarness() {
    world() = platform::host::HostPlatform{};
    layerState = LayerState{};
    endFrameFailureCount = 0;

    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tidewright-test-XXXXXX";
    documents = mkdtemp(pattern);
    world().documents = documents;
    world().executable = simulatorPath;
    world().tick = 5'000'000; // a machine up for a while, as GetTickCount64 reports
    world().time = {14, 3, 7, 42};
    useHostTextures(runtime);
}

// The session is destroyed first because the counts below expect zero with no session running. The
// checks are EXPECT and not ASSERT, so one failure hides none of the others and the folder is
// still removed.
void LayerHarness::TearDown() {
    if (sessionAlive) {
        destroySession();
    }
    EXPECT_EQ(runtime.violations, std::vector<std::string>{});
    EXPECT_EQ(runtime.aliveCount(ObjectKind::swapchain), 0) << "swapchains left alive";
    EXPECT_EQ(runtime.aliveCount(ObjectKind::space), 0) << "spaces left alive";
    EXPECT_EQ(world().misuse, std::vector<std::string>{});
    EXPECT_TRUE(world().mappings.empty()) << "file mapping handles left open";
    EXPECT_TRUE(world().views.empty()) << "views left mapped";
    EXPECT_TRUE(world().filesBeingWritten.empty()) << "files left open";
    EXPECT_EQ(world().contextReferences, 0) << "immediate context not released";
    EXPECT_EQ(platform::host::layerTextures(), 0) << "textures of the layer's own not released";
    EXPECT_EQ(platform::host::layerObjects12(), 0) << "D3D12 objects of the layer's not released";
    // Taking an error code keeps remove_all from throwing on a file system error, so a failed
    // cleanup doesn't fail the test.
    std::error_code ignored;
    fs::remove_all(documents, ignored);
}

void LayerHarness::attach() {
    onProcessAttach();
}

XrResult LayerHarness::negotiate(const char* layerName) {
    return host.negotiate(layerName);
}

XrResult LayerHarness::createInstance() {
    return host.createInstance(runtime);
}

PFN_xrVoidFunction LayerHarness::lookup(const char* name, XrInstance on) {
    PFN_xrVoidFunction function = nullptr;
    host.getInstanceProcAddr(on, name, &function);
    return function;
}

// Builds the chain for one graphics binding. nullDevice still chains a D3D11 structure, but with a
// null device; d3d12NullQueue keeps a valid device and nulls only the queue. With none, the chain
// ends at the overlay structure.
XrResult LayerHarness::createSession(Binding with) {
    // Another structure first, so the layer has to walk the chain to find the binding.
    XrGraphicsBindingD3D11KHR d3d11{XR_TYPE_GRAPHICS_BINDING_D3D11_KHR};
    d3d11.device = with == Binding::d3d11 ? platform::host::device() : nullptr;
    XrGraphicsBindingD3D12KHR d3d12{XR_TYPE_GRAPHICS_BINDING_D3D12_KHR};
    d3d12.device = platform::host::device12();
    d3d12.queue = with == Binding::d3d12 ? platform::host::queue12() : nullptr;
    // Only the type is read of the others: their handles are never touched.
    XrBaseInStructure vulkan{XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR};
    XrBaseInStructure openGl{XR_TYPE_GRAPHICS_BINDING_OPENGL_WIN32_KHR};
    XrSessionCreateInfoOverlayEXTX other{XR_TYPE_SESSION_CREATE_INFO_OVERLAY_EXTX};
    switch (with) {
    case Binding::d3d11:
    case Binding::nullDevice:
        other.next = &d3d11;
        break;
    case Binding::d3d12:
    case Binding::d3d12NullQueue:
        other.next = &d3d12;
        break;
    case Binding::vulkan:
        other.next = &vulkan;
        break;
    case Binding::openGl:
        other.next = &openGl;
        break;
    case Binding::none:
        break;
    }
    const XrResult result = host.createSession(&other);
    // A failed creation leaves sessionAlive as it was, so TearDown won't destroy a session that
    // never existed.
    if (XR_SUCCEEDED(result)) {
        sessionAlive = true;
        runtime.prepareApplication(session, application);
    }
    return result;
}

XrResult LayerHarness::destroySession() {
    auto destroy = reinterpret_cast<PFN_xrDestroySession>(lookup("xrDestroySession", instance));
    const XrResult result = destroy(session);
    // A failed destroy keeps the flag set, so TearDown tries again; a flag already clear stays
    // clear whatever the result.
    sessionAlive = sessionAlive && XR_FAILED(result);
    return result;
}

bool LayerHarness::recreateSwapchain(PanelId id, uint32_t width, uint32_t height) {
    // This calls the layer's function directly, not through an entry point, so the harness takes
    // the layer's lock itself.
    std::lock_guard<LayerLock> guard(layerState.lock);
    return createPanelSwapchain(layerState.panels[id], width, height);
}

// A failed ASSERT returns from this function only, so the calling test carries on unless it checks
// for a fatal failure.
void LayerHarness::start() {
    attach();
    ASSERT_EQ(negotiate(), XR_SUCCESS);
    ASSERT_EQ(createInstance(), XR_SUCCESS);
    ASSERT_EQ(createSession(), XR_SUCCESS);
}

// Ignores the results of the earlier steps, for tests where negotiation or instance creation may
// fail; only the session's result is reported.
bool LayerHarness::startAsItComes() {
    attach();
    negotiate();
    createInstance();
    return XR_SUCCEEDED(createSession());
}

void LayerHarness::driversFirstMinutes(FrameSourceRegion& main, uint32_t width, uint32_t height,
                                       const std::function<void(int)>& step) {
    step(3);
    main.publish(width, height, 2, 3); // the swapchain follows the new size
    step(3);
    shortcut('C'); // recentred in front of the head
    shortcut('D');
    // Each press and each release is followed by its own step, so that the button's two states are
    // not merged into one.
    for (int click = 0; click < 2; ++click) { // a double click fixes it to the car
        press({vk::leftButton});
        step(1);
        release({vk::leftButton});
        step(1);
    }
    shortcut('D');
}

XrResult LayerHarness::endFrameOnly(uint32_t layers) {
    // The frame ends with a display time one period before nextDisplayTime: with 30 and a period
    // of 10, it is 20.
    const XrFrameEndInfo& info =
        application.build(layers, runtime.nextDisplayTime - runtime.framePeriod);
    auto end = reinterpret_cast<PFN_xrEndFrame>(lookup("xrEndFrame", instance));
    return end(session, &info);
}

XrResult LayerHarness::frame(uint32_t layers) {
    auto wait = reinterpret_cast<PFN_xrWaitFrame>(lookup("xrWaitFrame", instance));
    XrFrameWaitInfo waitInfo{XR_TYPE_FRAME_WAIT_INFO};
    XrFrameState state{XR_TYPE_FRAME_STATE};
    // The expected value is whatever the runtime last returned, so a failing wait is accepted as
    // long as the layer passes that result on.
    EXPECT_EQ(wait(session, &waitInfo, &state), runtime.lastWaitFrameResult);
    return endFrameOnly(layers);
}

// Matches on the panel's current swapchain handle, so a quad submitted before the swapchain was
// recreated is not found. Null means no frame yet, or no quad for this panel in the last one.
const XrCompositionLayerQuad* LayerHarness::lastQuad(PanelId id) const {
    if (runtime.frames.empty()) {
        return nullptr;
    }
    for (const XrCompositionLayerQuad* quad : lastFrame().quads()) {
        if (quad->subImage.swapchain == layerState.panels[id].swapchain) {
            return quad;
        }
    }
    return nullptr;
}

void LayerHarness::press(std::initializer_list<int> keys) {
    for (int key : keys) {
        world().keys[size_t(key)] = true;
    }
}

void LayerHarness::release(std::initializer_list<int> keys) {
    for (int key : keys) {
        world().keys[size_t(key)] = false;
    }
}

// A frame runs between moments but not after the last: three moments give two frames, and the
// final key changes wait for the test's next frame.
void LayerHarness::shortcut(int key) {
    const auto moments = shortcutMoments(key);
    for (size_t i = 0; i < moments.size(); ++i) {
        for (const KeyChange& change : moments[i]) {
            world().keys[size_t(change.key)] = change.down;
        }
        if (i + 1 < moments.size()) {
            frame(); // Ctrl and Shift go up before the test's next frame
        }
    }
}

std::string LayerHarness::rawLog() const {
    std::ifstream file(dataFolder() + "/tidewright_vr.log", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Splits on "\r\n", which rawLog preserves by reading in binary. The time prefix is 15 characters
// including its trailing space; a shorter line is kept whole.
std::vector<std::string> LayerHarness::log() const {
    std::vector<std::string> messages;
    const std::string text = rawLog();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        // "[hh:mm:ss.mmm] " comes first on every line.
        messages.push_back(line.size() >= 15 ? line.substr(15) : line);
        // For a last line without a terminator this lands past the end, which also ends the loop.
        at = end + 2;
    }
    return messages;
}

std::vector<std::string> LayerHarness::logSince(size_t mark) const {
    std::vector<std::string> all = log();
    // The mark is a count of lines already seen: 3 of 5 gives the last two. Clamping makes a mark
    // beyond the end give an empty list.
    return std::vector<std::string>(all.begin() + std::min(mark, all.size()), all.end());
}

std::vector<std::string> LayerHarness::eventsSince(size_t mark) const {
    std::vector<std::string> events;
    for (const std::string& line : logSince(mark)) {
        // rfind with position 0 can match only at the start, so this drops lines that begin with
        // either periodic prefix.
        if (line.rfind("INJECT[", 0) != 0 && line.rfind("HEARTBEAT[", 0) != 0) {
            events.push_back(line);
        }
    }
    return events;
}

std::string LayerHarness::lastLine(const std::string& prefix) const {
    const std::vector<std::string> all = log();
    for (auto line = all.rbegin(); line != all.rend(); ++line) {
        const bool periodic = line->rfind("INJECT[", 0) == 0 || line->rfind("HEARTBEAT[", 0) == 0;
        // An empty prefix matches every line, so periodic ones are skipped then; asking for
        // "HEARTBEAT[" still finds them.
        if (line->rfind(prefix, 0) == 0 && (!periodic || !prefix.empty())) {
            return *line;
        }
    }
    return "";
}

std::string LayerHarness::dataFolder() const {
    return documents + "/iRacing/TidewrightVR";
}

// Numbered names count from one, so an id of 4 that is neither main nor inputs gives
// "vr_panel5_config.txt". A car adds a "/cars/<car>" folder; an empty car means the shared file.
static std::string configPath(const std::string& folder, PanelId id, const std::string& car) {
    const std::string name = id == panelMain ? "vr_main_config.txt"
                             : id == panelInputs
                                 ? "vr_inputs_config.txt"
                                 : "vr_panel" + std::to_string(id + 1) + "_config.txt";
    return folder + (car.empty() ? "" : "/cars/" + car) + "/" + name;
}

// A missing file and an empty one both give an empty string; configExists tells them apart.
std::string LayerHarness::configFile(PanelId id, const std::string& car) const {
    std::ifstream file(configPath(dataFolder(), id, car), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool LayerHarness::configExists(PanelId id, const std::string& car) const {
    return fs::exists(configPath(dataFolder(), id, car));
}

void LayerHarness::writeConfig(PanelId id, const std::string& text, const std::string& car) {
    const std::string path = configPath(dataFolder(), id, car);
    // Opening an ofstream does not create folders, and a test may write a config before the layer
    // has made any.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// Returns the image written last, by highest lastWriteNumber: among 4, 7 and 5 it takes 7. The
// comparison starts from 0, so images numbered 0 are passed over, and if no image qualifies the
// result is empty.
std::vector<uint8_t> LayerHarness::textureBytes(PanelId id) const {
    const XrSwapchain swapchain = layerState.panels[id].swapchain;
    // Having D3D12 resources marks a D3D12 swapchain; without them the D3D11 textures are searched
    // the same way.
    if (!runtime.resourcesOf(swapchain).empty()) {
        const platform::host::Resource12Record* newest = nullptr;
        for (ID3D12Resource* image : runtime.resourcesOf(swapchain)) {
            const auto& record = world().d3d12.resources.at(image);
            if (record.lastWriteNumber > (newest != nullptr ? newest->lastWriteNumber : 0)) {
                newest = &record;
            }
        }
        return newest != nullptr ? newest->bytes : std::vector<uint8_t>{};
    }
    const platform::host::TextureRecord* newest = nullptr;
    for (ID3D11Texture2D* texture : runtime.texturesOf(layerState.panels[id].swapchain)) {
        const auto& record = world().textures.at(texture);
        if (record.lastWriteNumber > (newest != nullptr ? newest->lastWriteNumber : 0)) {
            newest = &record;
        }
    }
    return newest != nullptr ? platform::host::textureRows(*newest) : std::vector<uint8_t>{};
}
