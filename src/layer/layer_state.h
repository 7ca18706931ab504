// The one process-wide record of the layer, and the panel records it holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "layer/next_layer.h"
#include "layer/xr.h"
#include "panels/device/records.h"
#include "panels/frame_source_layout.h"
#include "platform/platform.h"
#include "sim/telemetry_layout.h"

// The index into `LayerState.panels` and the number per-panel log lines carry: 0 Main, 1 Inputs,
// 2 to 7 the panels 3 to 8 of the regions and files.
using PanelId = int32_t;
constexpr PanelId panelMain = 0;
constexpr PanelId panelInputs = 1;
constexpr PanelId firstExtraPanel = 2;
constexpr int panelCount = 8;
constexpr int extraPanelCount = panelCount - firstExtraPanel;

enum class AnchorMode : int32_t { world = 0, car = 1 };

// When a panel the driver has shown is drawn: always, only while the car is out on track, or
// only while it is in the pits (pit road, its stall, the garage) or off the track.
enum class ShowRule : int32_t { always = 0, driving = 1, pits = 2 };

struct TelemetryVarSlot {
    int32_t offset = -1;
    bool found = false;
};

struct TelemetryReader {
    platform::Handle mappingHandle = nullptr;
    const uint8_t* view = nullptr;
    std::vector<TelemetryVarHeader> varHeaders;
    TelemetryVarSlot headPosX;
    TelemetryVarSlot headPosY;
    TelemetryVarSlot headPosZ;
    bool connected = false;
    // Where the car is, for the panels' show rules; the garage's two only where the simulator
    // publishes them.
    TelemetryVarSlot isOnTrack;
    TelemetryVarSlot onPitRoad;
    TelemetryVarSlot inPitStall;
    TelemetryVarSlot isInGarage;
    TelemetryVarSlot garageVisible;
    // The session information's update counter when it was last read whole.
    int32_t sessionInfoUpdate = 0;
    bool sessionInfoRead = false;
};

struct PanelState {
    PanelId id = 0;
    const wchar_t* sharedMemoryName = nullptr;
    const char* configFileName = nullptr;
    XrPosef defaultPose{};
    platform::Handle mapping = nullptr;
    uint8_t* view = nullptr;
    const PanelFrameHeader* header = nullptr;
    // The sequence of the picture taken last, for an app that sets the flag of new pictures only;
    // noSequence when the picture is to be taken again whatever the sequence.
    uint32_t lastFrameId = frame_source::noSequence;
    uint32_t lastRecenterRequest = 0xFFFFFFFF;
    bool hasSourcePicture = false;
    // The picture taken last carries its own transparency (its header's flag bit 0): the quad
    // is then blended by it.
    bool pictureHasOwnAlpha = false;
    uint64_t lastRetryTick = 0;
    XrSwapchain swapchain = XR_NULL_HANDLE;
    XrSwapchain retiredSwapchains[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE}; // newest first
    std::vector<uint8_t> pixels; // width * height * 4 bytes, B G R A, rows top to bottom
    uint32_t width = 800;
    uint32_t height = 450;
    bool skipNextFrame = false;
    bool visible = true; // the driver's choice
    // The show rule, and its decision in the last frame: a panel is drawn when both the
    // driver and the rule let it.
    ShowRule showRule = ShowRule::always;
    bool shownByRule = true;
    bool editing = false;
    AnchorMode anchorMode = AnchorMode::world;
    XrPosef pose{};
    XrPosef poseInCar{};
    XrPosef carPoseAtFix{};
    bool hasCarPoseAtFix = false;
    float scale = 1.0f;
    // 0.1 to 1.0: the alpha every pixel of the panel's picture carries. Below 1.0 the quad asks
    // the runtime to blend it over what lies below.
    float opacity = 1.0f;
    XrPosef savedPose{};
    float savedScale = 1.0f;
    uint64_t injectCount = 0;
    uint32_t injectLogCount = 0;
    // The panel was left out of a frame to keep it within the runtime's layer limit, and the
    // line saying so is written: once per session.
    bool layerLimitLogged = false;
    // Panels 3 to 8 are there only while their apps publish: such a panel gets its swapchain
    // and its placement with the first valid, active header of its region, is in the frames
    // while the header it last read was valid and active (`publishing`), and gives its
    // swapchain back 10 s after that stopped (`quietSince`).
    bool onDemand = false;
    bool publishing = false;
    uint64_t quietSince = 0;
    uint64_t swapchainRefusedAt = 0; // when the runtime last refused it one, 0 when it did not
    // The panel's file was read this session, so it is the panel's to save.
    bool placementLoaded = false;
    // An image of `swapchain` was acquired but its wait timed out or failed: the next frame
    // waits for that same image again instead of acquiring another.
    bool imageAwaitingWait = false;
    uint32_t pendingImageIndex = 0; // the image acquired last, written once it has been waited
    // The image waited for last was refused back: the next frame gives it back first, since no
    // other image of the swapchain may be waited for while it is out. Refusals in a row, since
    // a few make the swapchain anew.
    bool imageAwaitingRelease = false;
    uint32_t releasesRefused = 0;
    // The runtime no longer knew the panel's swapchain, and no new one could be made yet: one is
    // asked for again on the retry rhythm while the panel is shown.
    bool swapchainWanted = false;
    // The swapchain's images and the panel's picture on the device, at the swapchain's size and
    // format: the device copies the picture into the images, so that a picture's bytes cross the
    // CPU once, and a frame that takes no new picture moves none.
    PanelDevice device;
};

struct HotkeyLatches {
    bool latchToggleMain = false;
    bool latchToggleInputs = false;
    bool latchEdit = false;
    bool latchRecenter = false;
    bool latchSwitchPanel = false;
    bool latchShowRule = false;
    bool latchOpacity = false;
    bool latchToggleExtra[extraPanelCount] = {};
};

struct EditMode {
    bool leftDown = false;
    bool rightDown = false;
    bool middleDown = false;
    platform::ScreenPoint lastCursor;
    platform::ScreenPoint leftPressAt;
    platform::ScreenPoint rightPressAt;
    platform::ScreenPoint middlePressAt;
    bool leftDragging = false;
    bool rightDragging = false;
    bool middleDragging = false;
    bool twoButtonTurn = false;
    uint64_t leftClickTick = 0;
    platform::ScreenPoint leftClickAt;
    uint64_t middleClickTick = 0;
    platform::ScreenPoint middleClickAt;
    int32_t middleTravel = 0;
    bool cursorValid = false;
};

// The layer's own time in the frames since it was last said, in time-stamp counts: the times of
// the last `frameCostSamples` of them, the longest of all, and the pictures taken; and both
// counters as the first of them ended, to learn the time-stamp counter's rate over them.
constexpr uint32_t frameCostSamples = 2048;
struct FrameCost {
    uint32_t samples[frameCostSamples] = {};
    uint32_t frames = 0;
    uint64_t longest = 0;
    uint32_t pictures = 0;
    uint64_t firstCounter = 0;
    uint64_t firstStamp = 0;
};

// A mutex that a fresh LayerState can be assigned over: copying yields a new, unlocked one.
struct LayerLock {
    std::mutex mutex;
    LayerLock() = default;
    LayerLock(const LayerLock&) {}
    LayerLock& operator=(const LayerLock&) { return *this; }
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
};

struct LayerState {
    NextLayerFunctions nextLayer;
    XrInstance instance = XR_NULL_HANDLE;
    XrSession session = XR_NULL_HANDLE;
    // The instance `session` was created on: destroying it destroys the session too.
    XrInstance sessionInstance = XR_NULL_HANDLE;
    XrSpace viewSpace = XR_NULL_HANDLE;
    XrSpace localSpace = XR_NULL_HANDLE;
    XrTime predictedDisplayTime = 0;
    DeviceSession device; // the application's device, from the session's graphics binding
    TelemetryReader telemetry;
    // The player's car as a folder name under "cars", whose panel files are in use; empty while
    // the general files are.
    std::string carFolder;
    // A show rule met a car whose place the telemetry cannot tell, and the line saying so is
    // written: once per session.
    bool showRuleFallbackLogged = false;
    PanelState panels[panelCount];
    PanelId activePanel = panelMain;
    bool hostIsSimulator = false;
    bool overlayReady = false;
    HotkeyLatches hotkeys;
    EditMode editMode;
    LayerLock lock;
    uint64_t frameCounter = 0;
    FrameCost frameCost;
    // The frame in which an absent region of panels 3 to 8 was last looked for: one look a
    // frame at most, so that their lookups never come together.
    uint64_t regionLookFrame = 0;
    // The runtime's most composition layers per frame, read at session set-up; OpenXR's least,
    // 16, when the runtime did not say. 0 before any session.
    uint32_t maxLayerCount = 0;
    // The DXGI format of the panels' swapchains, chosen from the runtime's list at session
    // set-up: the sRGB one when offered, since the pictures are sRGB-encoded. An RGBA format
    // takes the pictures with red and blue swapped.
    int64_t swapchainFormat = 87;
    bool swapchainRgba = false;
    // What a session has said once: the failed submissions it left out of the count, by code,
    // and that the runtime took fewer layers than it stated.
    std::vector<XrResult> failuresNotCounted;
    bool layerLimitLowered = false;
    // The runtime's refusals of the layer's own calls this session: each line said once, and
    // whether it called the session (or its instance) lost, after which the layer asks nothing
    // of it but to destroy what it made.
    std::vector<std::string> refusalsSaid;
    bool sessionLost = false;
};

extern LayerState layerState;

// Failed submissions that carried a panel, over the life of the process. Read and written
// outside the lock, so it is atomic.
extern std::atomic<int32_t> endFrameFailureCount;
